/*
 * Tests the symbol-drawing functions from Platform/SymbolImages.h with QtTest. Each symbol the
 * views ask for must render at the requested logical size at device pixel ratios 1 and 2, and must
 * cover part but not all of its box. A tint must reach every opaque pixel, and a drawing must keep
 * its aspect ratio in the middle of a wider box. Unknown, empty and path-like names must give null
 * results from every lookup, and the application icon must render in colour. The last case writes
 * a PNG of every drawing into test::outputDirectory() for a person to inspect.
 */
#include "Platform/SymbolImages.h"
#include "TemporaryHome.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace pinlet;

namespace {

// Every name the panel, the settings window and the onboarding ask for.
const QStringList viewSymbols = {
    QStringLiteral("lock.circle.fill"),
    QStringLiteral("gearshape"),
    QStringLiteral("gauge"),
    QStringLiteral("lock.shield"),
    QStringLiteral("doc.text"),
    QStringLiteral("info.circle"),
    QStringLiteral("checkmark.circle.fill"),
    QStringLiteral("exclamationmark.triangle.fill"),
    QStringLiteral("checkmark.circle"),
    QStringLiteral("exclamationmark.circle.fill"),
    QStringLiteral("xmark.circle.fill"),
};

// Counts pixels with any nonzero alpha, so antialiased edge pixels count as drawn; a 26x26 symbol
// at ratio 2 gives a 52x52 image, so at most 2704.
int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

class SymbolImagesTest : public QObject {
    Q_OBJECT
private slots:
    void everyViewSymbolRendersAtSizeAndScale_data();
    void everyViewSymbolRendersAtSizeAndScale();
    void tintColoursEveryDrawnPixel();
    void drawingKeepsItsAspectRatioCentred();
    void unknownOrPathLikeNamesGiveNothing_data();
    void unknownOrPathLikeNamesGiveNothing();
    void appImagesRender();
    void symbolIconOffersSharpRenderings();
    void saveContactSheet();
};

// Gives two rows per view symbol, at ratio 1.0 and 2.0, plus menu.icon at 1x only: 11 symbols make
// 23 rows.
void SymbolImagesTest::everyViewSymbolRendersAtSizeAndScale_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qreal>("dpr");
    for (const QString& name : viewSymbols) {
        QTest::newRow(qPrintable(name + QStringLiteral("@1x"))) << name << 1.0;
        QTest::newRow(qPrintable(name + QStringLiteral("@2x"))) << name << 2.0;
    }
    QTest::newRow("menu.icon@1x") << QStringLiteral("menu.icon") << 1.0;
}

void SymbolImagesTest::everyViewSymbolRendersAtSizeAndScale() {
    QFETCH(QString, name);
    QFETCH(qreal, dpr);
    // menu.icon is skipped here because it is not expected among hasSymbol's names, yet it must
    // still render through symbolPixmap.
    if (name != QLatin1String("menu.icon"))
        QVERIFY(hasSymbol(name));
    const QPixmap pixmap = symbolPixmap(name, Qt::black, QSize(26, 26), dpr);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(26, 26));
    // The physical size is the logical size times the ratio, rounded: 26 at 2.0 gives 52x52, while
    // deviceIndependentSize stays 26x26.
    QCOMPARE(pixmap.size(), QSize(qRound(26 * dpr), qRound(26 * dpr)));
    const QImage image = pixmap.toImage();
    // Drawn, but not a filled square: a real glyph covers part of its box.
    const int covered = opaquePixels(image);
    // More than a tenth of the box: at 52x52 that is 2704 / 10 = 270 pixels in integer division.
    QVERIFY2(covered > image.width() * image.height() / 10, qPrintable(QString::number(covered)));
    QVERIFY2(covered < image.width() * image.height(), qPrintable(QString::number(covered)));
}

void SymbolImagesTest::tintColoursEveryDrawnPixel() {
    const QColor tint(30, 160, 90);
    const QImage image = symbolPixmap(QStringLiteral("checkmark.circle.fill"), tint, QSize(32, 32))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Edge pixels with partial alpha are skipped; only fully opaque pixels must equal the
            // tint exactly.
            if (pixel.alpha() < 255)
                continue;
            ++opaque;
            QCOMPARE(pixel.rgb(), tint.rgb());
        }
    }
    QVERIFY(opaque > 100);
    // The knocked-out checkmark stays clear in the middle of the filled circle.
    QCOMPARE(image.pixelColor(14, 20).alpha(), 0);
    // A point near the top centre must be fully opaque, so the filled body really is drawn there.
    QCOMPARE(image.pixelColor(16, 3).alpha(), 255);

    const QImage halfTransparent =
        symbolPixmap(QStringLiteral("checkmark.circle.fill"), QColor(0, 0, 0, 128), QSize(32, 32)).toImage();
    // A tint with alpha 128 carries into the drawing: an opaque body pixel gets alpha 128, with
    // one step allowed for rounding.
    QVERIFY(qAbs(qAlpha(halfTransparent.pixel(16, 3)) - 128) <= 1);
}

void SymbolImagesTest::drawingKeepsItsAspectRatioCentred() {
    const QImage wide = symbolPixmap(QStringLiteral("lock.circle.fill"), Qt::black, QSize(60, 20)).toImage();
    // The round glyph is 20 wide in the middle of 60: both side bands stay empty.
    for (int y = 0; y < wide.height(); ++y) {
        // In a 60x20 box the glyph is scaled to 20 high and centred, spanning roughly x 20 to 39.
        // The checked bands are x 0 to 17 and, through 59 - x, 42 to 59, which leaves two pixels
        // of margin for antialiasing.
        for (int x = 0; x < 18; ++x) {
            QCOMPARE(qAlpha(wide.pixel(x, y)), 0);
            QCOMPARE(qAlpha(wide.pixel(59 - x, y)), 0);
        }
    }
    // Either of two points on the vertical centre line being drawn is enough to show the glyph
    // sits in the middle band.
    QVERIFY(qAlpha(wide.pixel(30, 10)) > 0 || qAlpha(wide.pixel(30, 4)) > 0);
}

// Every row must give nothing from all four lookups: a name not in the set, an empty string, a
// relative path and a name with a file extension.
void SymbolImagesTest::unknownOrPathLikeNamesGiveNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown") << QStringLiteral("star.fill");
    QTest::newRow("empty") << QString();
    QTest::newRow("relative path") << QStringLiteral("../images/icon");
    QTest::newRow("file name with extension") << QStringLiteral("gauge.svg");
}

void SymbolImagesTest::unknownOrPathLikeNamesGiveNothing() {
    QFETCH(QString, name);
    QVERIFY(!hasSymbol(name));
    QVERIFY(symbolPixmap(name, Qt::black, QSize(16, 16)).isNull());
    QVERIFY(symbolImage(name, Qt::black, QSize(16, 16)).isNull());
    QVERIFY(appImage(name).isNull());
}

void SymbolImagesTest::appImagesRender() {
    const QIcon icon = appImage(QStringLiteral("icon"));
    QVERIFY(!icon.isNull());
    // The application icon must offer both a 256x256 and a 16x16 rendering among its sizes.
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    // The application icon is in colour: somewhere a pixel is clearly not grey.
    const QImage image = appPixmap(QStringLiteral("icon"), QSize(64, 64)).toImage();
    bool coloured = false;
    for (int y = 0; y < image.height() && !coloured; ++y)
        for (int x = 0; x < image.width() && !coloured; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A grey pixel has equal channels, so a fully opaque pixel whose red and blue differ
            // by more than 60 counts as colour; both loops stop at the first such pixel.
            coloured = c.alpha() == 255 && qAbs(c.red() - c.blue()) > 60;
        }
    QVERIFY(coloured);
    // menu.icon is served as an application image too, while the application icon itself is not a
    // symbol.
    QVERIFY(!appImage(QStringLiteral("menu.icon")).isNull());
    // The application icon is not a symbol: it has colours of its own.
    QVERIFY(!hasSymbol(QStringLiteral("icon")));
}

void SymbolImagesTest::symbolIconOffersSharpRenderings() {
    const QIcon icon = symbolImage(QStringLiteral("gearshape"), Qt::darkGray, QSize(20, 20));
    QVERIFY(!icon.isNull());
    // Asking the icon for 20x20 at ratio 2.0 must give a 40x40 pixmap rather than an upscaled
    // 20x20 one.
    const QPixmap doubled = icon.pixmap(QSize(20, 20), 2.0);
    QCOMPARE(doubled.size(), QSize(40, 40));
}

void SymbolImagesTest::saveContactSheet() {
    // A sheet of every drawing on a light and on a dark background, for a person to look at.
    const QStringList names = symbolNames();
    // With equal counts and every view symbol contained, symbolNames must match the view list
    // exactly.
    QCOMPARE(names.size(), viewSymbols.size());
    for (const QString& name : viewSymbols)
        QVERIFY2(names.contains(name), qPrintable(name));

    const int cell = 56;
    // One cell per symbol plus one for menu.icon and one for the application icon: 11 + 2 = 13
    // cells, so 728x112 pixels over two rows.
    QImage sheet(cell * (names.size() + 2), cell * 2, QImage::Format_ARGB32);
    QPainter painter(&sheet);
    const std::pair<QColor, QColor> schemes[] = {{QColor(246, 246, 246), QColor(40, 40, 40)},
                                                 {QColor(40, 40, 40), QColor(235, 235, 235)}};
    int row = 0;
    for (const auto& [background, foreground] : schemes) {
        painter.fillRect(0, row * cell, sheet.width(), cell, background);
        int column = 0;
        for (const QString& name : names)
            painter.drawPixmap(column++ * cell + 12, row * cell + 12,
                               symbolPixmap(name, foreground, QSize(32, 32)));
        painter.drawPixmap(column++ * cell + 12, row * cell + 12,
                           symbolPixmap(QStringLiteral("menu.icon"), foreground, QSize(32, 32)));
        painter.drawPixmap(column * cell + 4, row * cell + 4,
                           appPixmap(QStringLiteral("icon"), QSize(48, 48)));
        ++row;
    }
    painter.end();
    // The output directory is created first, because QImage::save fails when the folder does not
    // exist.
    QDir().mkpath(test::outputDirectory());
    const QString path = test::outputDirectory() + QStringLiteral("/symbols.png");
    QVERIFY(sheet.save(path));
}

QTEST_MAIN(SymbolImagesTest)
#include "tst_symbolimages.moc"
