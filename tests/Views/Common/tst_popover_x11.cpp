// The popover as an X server shows it: Xvfb with a window manager, once without and once with a
// compositing manager, read back from the screen rather than from the widget.
#include "Platform/Compositor.h"
#include "TemporaryHome.h"
#include "Views/Common/Popover.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace pinlet;

namespace {

test::X11Desktop* desktop = nullptr;
QString desktopError;

const QColor behind(255, 0, 255);

QImage screenArea(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <=
           12;
}

QString describe(const QColor& color) {
    return QStringLiteral("(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

} // namespace

class PopoverX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cornersShowWhatLiesBehind_data();
    void cornersShowWhatLiesBehind();
};

void PopoverX11Test::initTestCase() {
    if (!desktop)
        QSKIP(qPrintable("The popover is tested on an X display of its own: " + desktopError));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void PopoverX11Test::cornersShowWhatLiesBehind_data() {
    QTest::addColumn<bool>("compositor");
    QTest::newRow("no compositor") << false;
    QTest::newRow("compositor") << true;
}

void PopoverX11Test::cornersShowWhatLiesBehind() {
    QFETCH(bool, compositor);
    if (compositor) {
        QString error;
        QVERIFY2(desktop->startCompositor(&error), qPrintable(error));
    }
    QCOMPARE(Compositor::isRunning(), compositor);

    // A window in a colour no popover has, under the popover and its anchor.
    QWidget background(nullptr, Qt::FramelessWindowHint);
    QPalette palette = background.palette();
    palette.setColor(QPalette::Window, behind);
    background.setPalette(palette);
    background.setAutoFillBackground(true);
    background.setGeometry(100, 100, 600, 400);
    auto* anchor = new QLabel(QStringLiteral("!"), &background);
    anchor->setGeometry(280, 60, 24, 24);
    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background, 30000));

    auto* text = new QLabel(QStringLiteral("Pinlet requires disk access to your library folder"));
    auto* popover = new Popover(text, anchor);
    // The popover has the application's colours, not the background window's.
    popover->setPalette(QApplication::palette());
    popover->present(Popover::Edge::bottom);
    QVERIFY(QTest::qWaitForWindowExposed(popover, 30000));
    const QRect area = popover->geometry();
    const QColor fill = QApplication::palette().color(QPalette::Window);
    // Drawn once the middle of the popover shows its own colour.
    QTRY_VERIFY_WITH_TIMEOUT(near(screenArea(area).pixelColor(area.width() / 2, 4), fill), 15000);

    const QImage shown = screenArea(area);
    for (const QPoint corner : {QPoint(0, 0), QPoint(area.width() - 1, 0), QPoint(0, area.height() - 1),
                                QPoint(area.width() - 1, area.height() - 1)}) {
        const QColor pixel = shown.pixelColor(corner);
        QVERIFY2(near(pixel, behind) || near(pixel, fill),
                 qPrintable(QStringLiteral("corner (%1, %2) shows %3")
                                .arg(corner.x())
                                .arg(corner.y())
                                .arg(describe(pixel))));
    }
    // The corners are round: the outermost pixel is the window behind, whichever way it is drawn.
    QVERIFY2(near(shown.pixelColor(0, 0), behind), qPrintable(describe(shown.pixelColor(0, 0))));
    QVERIFY(shown.save(test::outputDirectory() +
                       (compositor ? "/popover-x11-composited.png" : "/popover-x11-no-compositor.png")));
    popover->close();
    if (compositor)
        desktop->stopCompositor();
    QTRY_VERIFY_WITH_TIMEOUT(!Compositor::isRunning(), 15000);
}

int main(int argc, char* argv[]) {
    test::X11Desktop x11;
    if (x11.start(&desktopError) && x11.startWindowManager(&desktopError)) {
        desktop = &x11;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    QApplication app(argc, argv);
    PopoverX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_popover_x11.moc"
