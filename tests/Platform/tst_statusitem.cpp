/*
 * Qt Test suite for StatusItem that checks where its panel is placed, how the panel looks and
 * resizes, and how tray activations, outside clicks and Escape open or close it. It also checks
 * that a late tray gets the icon and that the icon follows the palette with enough contrast.
 * panelGeometry is tested as a pure function over a table of anchors and screens; the other tests
 * build a real StatusItem and hand it content, which the panel is sized to. Under the offscreen
 * platform no tray exists, so tests that need a tray icon inject an availability probe and then
 * emit QSystemTrayIcon::activated themselves. Tests that change the global double-click interval
 * or palette put it back before their checks.
 */
#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using namespace pinlet;

namespace {

// Returns a new parentless widget of a fixed size; the caller takes ownership and here passes it
// straight to setContent.
QWidget* fixedContent(const QSize& size) {
    auto* content = new QWidget;
    content->setFixedSize(size);
    return content;
}

// The primary screen minus its bars; anchors are built inside it so the panel lands on a real
// screen.
QRect availableArea() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class StatusItemTest : public QObject {
    Q_OBJECT
private slots:
    void panelGeometry_data();
    void panelGeometry();
    void panelIsATitledPopupSizedToItsContent();
    void panelFollowsContentGrowingWhileOpen();
    void clickOnTheIconTogglesThePanel();
    void doubleClickCountsAsOneClick_data();
    void doubleClickCountsAsOneClick();
    void clickElsewhereOrEscapeClosesThePanel();
    void trayThatAppearsLateGetsTheIcon();
    void iconIsTintedWithThePalette();
    void iconStandsOutOnADarkAndOnALightBar_data();
    void iconStandsOutOnADarkAndOnALightBar();
};

// Each row gives an anchor (icon or pointer rect), the panel size and the screen's free area, plus
// the geometry panelGeometry must return.
void StatusItemTest::panelGeometry_data() {
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("expected");

    // Free area starts at y=28, so every top-bar row below expects the panel's top at 28, just
    // under the bar.
    const QRect screen(0, 28, 1920, 1052); // a top bar of 28
    QTest::newRow("icon in the middle of a top bar: below, left edges aligned")
        << QRect(900, 2, 24, 24) << QSize(338, 200) << screen << QRect(900, 28, 338, 200);
    // 1890+338 would end at 2228, past 1920, so x is pulled back to 1920-338=1582.
    QTest::newRow("icon at the right end: moved left to stay on screen")
        << QRect(1890, 2, 24, 24) << QSize(338, 200) << screen << QRect(1582, 28, 338, 200);
    QTest::newRow("icon at the left end of a left-hand screen")
        << QRect(0, 2, 24, 24) << QSize(338, 200) << screen << QRect(0, 28, 338, 200);
    // The free area ends at y=1040, so the 200-high panel gets y=1040-200=840, above the icon at
    // 1050; x is clamped to 1582 as before.
    QTest::newRow("bottom task bar: above the icon") << QRect(1800, 1050, 24, 24) << QSize(338, 200)
                                                     << QRect(0, 0, 1920, 1040) << QRect(1582, 840, 338, 200);
    // Clamping uses this screen's right edge, 1920+1920=3840, so x=3840-338=3502.
    QTest::newRow("second screen to the right") << QRect(3800, 2, 24, 24) << QSize(338, 200)
                                                << QRect(1920, 28, 1920, 1052) << QRect(3502, 28, 338, 200);
    // 28+900 overruns the 600-high area, but y stays at the area top of 28 rather than moving up
    // off screen.
    QTest::newRow("panel taller than the screen keeps its top on screen")
        << QRect(100, 2, 24, 24) << QSize(338, 900) << QRect(0, 28, 800, 572) << QRect(100, 28, 338, 900);
    // A 1×1 pointer rect yields y=303, a small gap below the pointer, with x taken from the
    // pointer.
    QTest::newRow("pointer anchor without a tray geometry")
        << QRect(400, 300, 1, 1) << QSize(338, 150) << QRect(0, 0, 1920, 1080) << QRect(400, 303, 338, 150);
}

void StatusItemTest::panelGeometry() {
    QFETCH(QRect, anchor);
    QFETCH(QSize, size);
    QFETCH(QRect, available);
    QFETCH(QRect, expected);
    // Static call: the result depends only on the three arguments, with no widget or screen
    // involved.
    QCOMPARE(StatusItem::panelGeometry(anchor, size, available), expected);
}

void StatusItemTest::panelIsATitledPopupSizedToItsContent() {
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    item.setContent(fixedContent(QSize(336, 180)));
    // Spy set up before showPanel so that its single emission is counted.
    QSignalSpy shown(&item, &StatusItem::panelShown);

    const QRect area = availableArea();
    // Icon 30 pixels from the right edge, so the panel has to shift left to fit inside the area.
    const QRect icon(area.right() - 30, area.top(), 24, 24);
    item.showPanel(icon);
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    QCOMPARE(shown.count(), 1);
    QVERIFY(item.isPanelVisible());

    StatusPanel* panel = item.panel();
    QCOMPARE(panel->windowTitle(), QStringLiteral("Pinlet"));
    QVERIFY(panel->windowFlags().testFlag(Qt::Popup));
    QVERIFY(panel->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The content plus the hairline border on each side.
    QCOMPARE(panel->size(), QSize(338, 182));
    // On failure, prints the panel's position and size to show where it went off the area.
    QVERIFY2(area.contains(panel->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                   .arg(panel->x())
                                                                   .arg(panel->y())
                                                                   .arg(panel->width())
                                                                   .arg(panel->height())));
    // Anchor at the top of the area, so the panel opens below the icon.
    QVERIFY(panel->y() > icon.bottom());

    // The window list shows one window titled exactly "Pinlet": the panel.
    int titled = 0;
    // Counts visible top-level windows with this title; exactly one means the StatusItem adds no
    // other titled window.
    for (QWidget* window : QApplication::topLevelWidgets())
        titled += window->isVisible() && window->windowTitle() == QLatin1String("Pinlet") ? 1 : 0;
    QCOMPARE(titled, 1);
}

void StatusItemTest::panelFollowsContentGrowingWhileOpen() {
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* first = new QLabel(QStringLiteral("first row"));
    first->setFixedSize(336, 40);
    layout->addWidget(first);
    item.setContent(content);

    // An icon at the bottom: the panel opens above it and must grow upwards.
    const QRect area = availableArea();
    // bottom()-23 with height 24 puts the icon's bottom row on the area's last row, so the panel
    // must open above it.
    const QRect icon(area.left() + 100, area.bottom() - 23, 24, 24);
    item.showPanel(icon);
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    // Bottom edge and height are recorded before growth; after the second row, height must grow
    // while the bottom stays put, so the top moves up.
    const int bottom = item.panel()->geometry().bottom();
    const int height = item.panel()->height();
    QVERIFY(bottom < icon.top());

    auto* second = new QLabel(QStringLiteral("second row"));
    second->setFixedSize(336, 40);
    layout->addWidget(second);
    // Layout and resize arrive through events, so this polls for up to 10 s instead of checking at
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(item.panel()->height() > height, 10000);
    QCOMPARE(item.panel()->geometry().bottom(), bottom);
}

void StatusItemTest::clickOnTheIconTogglesThePanel() {
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    // No desktop runs a tray under the offscreen platform.
    item.setTrayAvailabilityProbe([] { return true; });
    item.setContent(fixedContent(QSize(336, 100)));
    // The tray icon is checked only after the probe has been set to report a tray.
    QVERIFY(item.trayIcon());
    QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Pinlet"));
    QSignalSpy hidden(&item, &StatusItem::panelHidden);
    // Clicks one by one, however quick: no pair of them makes a double-click.
    const int doubleClickInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // An interval of 0 keeps the two Triggers below from pairing into a double-click, so each one
    // toggles.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);

    // The tray signal is emitted directly, standing in for a click on an icon the offscreen
    // platform never shows.
    emit item.trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    emit item.trayIcon()->activated(QSystemTrayIcon::Trigger);
    // Restored before the checks, so a failing check cannot leave the interval at 0 for later
    // tests.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickInterval);
    QVERIFY(!item.isPanelVisible());
    // One open and one close produce exactly one panelHidden.
    QCOMPARE(hidden.count(), 1);

    // Only the primary click opens it; there is no context menu to show either.
    emit item.trayIcon()->activated(QSystemTrayIcon::Context);
    emit item.trayIcon()->activated(QSystemTrayIcon::MiddleClick);
    QVERIFY(!item.isPanelVisible());
}

// The tray reports a double-click in one of three ways; each counts as the one click it is to the
// user, whether it opens the panel or closes it. (How an X11 tray's second press meets the open
// panel is tested on a real X server, tst_statusitem_x11.)
void StatusItemTest::doubleClickCountsAsOneClick_data() {
    // Each row holds the sequence of reasons a tray reports for one double-click and whether the
    // panel was open beforehand; six rows in all.
    QTest::addColumn<QList<QSystemTrayIcon::ActivationReason>>("reported");
    QTest::addColumn<bool>("openBefore");
    using Reasons = QList<QSystemTrayIcon::ActivationReason>;
    const Reasons xembed{QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick};
    const Reasons perPress{QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger};
    const Reasons waybar{QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger};
    for (const bool open : {false, true}) {
        const char* state = open ? "open" : "closed";
        QTest::addRow("XEmbed tray: a click, then the double-click; %s", state) << xembed << open;
        QTest::addRow("StatusNotifierItem tray: a click per press; %s", state) << perPress << open;
        QTest::addRow("waybar: a click per press, and one for the double-click; %s", state) << waybar << open;
    }
}

void StatusItemTest::doubleClickCountsAsOneClick() {
    QFETCH(QList<QSystemTrayIcon::ActivationReason>, reported);
    QFETCH(bool, openBefore);
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    item.setTrayAvailabilityProbe([] { return true; });
    item.setContent(fixedContent(QSize(336, 100)));
    if (openBefore) {
        item.showPanel(QRect(availableArea().topLeft(), QSize(24, 24)));
        QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    }
    // Long enough for the reports to make one double-click on a loaded machine.
    const int doubleClickInterval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // With a 10 s interval, every report in the sequence falls inside one double-click window.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10'000);

    for (const QSystemTrayIcon::ActivationReason reason : reported)
        emit item.trayIcon()->activated(reason);
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickInterval);
    // Whatever the tray style, the sequence must toggle exactly once: closed becomes visible, open
    // becomes hidden.
    QCOMPARE(item.panel()->isVisible(), !openBefore);
    // An exposure wait is needed only when the panel is expected to be open.
    if (!openBefore)
        QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
}

void StatusItemTest::clickElsewhereOrEscapeClosesThePanel() {
    QWidget other;
    other.setWindowTitle(QStringLiteral("Welcome to Pinlet"));
    // The other window starts 300 pixels down, and the panel at the top-left corner is about 100
    // high, so a click at (50,50) in it lands outside the panel.
    other.setGeometry(availableArea().adjusted(10, 300, -10, -10));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    item.setContent(fixedContent(QSize(336, 100)));
    item.showPanel(QRect(availableArea().topLeft(), QSize(24, 24)));
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    // Through the window system, as a real click arrives, so that the popup sees it.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    // The popup closes on a later event, so this polls.
    QTRY_VERIFY_WITH_TIMEOUT(!item.isPanelVisible(), 10000);
    // The outside click closes only the panel; the window that was clicked stays shown.
    QVERIFY(other.isVisible());

    item.showPanel(QRect(availableArea().topLeft(), QSize(24, 24)));
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    QTest::keyClick(item.panel(), Qt::Key_Escape);
    // Escape closes the panel synchronously, so no wait is needed.
    QVERIFY(!item.isPanelVisible());
}

void StatusItemTest::trayThatAppearsLateGetsTheIcon() {
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    // Shared with the probe lambda that item holds, so the store below is what the probe reads.
    auto trayRunning = std::make_shared<std::atomic_bool>(false);
    item.setTrayAvailabilityProbe([trayRunning] { return trayRunning->load(); });
    // With the probe false, the item is not in the tray.
    QVERIFY(!item.isInTray());
    QSignalSpy appeared(&item, &StatusItem::trayAppeared);

    trayRunning->store(true);
    // The test only flips the flag; the item has to notice on its own, with up to 15 s allowed for
    // trayAppeared.
    QVERIFY(appeared.wait(15000));
    QVERIFY(item.isInTray());
    QVERIFY(!item.trayIcon()->icon().isNull());
    QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Pinlet"));
    // The icon made for the new tray still opens the panel.
    item.setContent(fixedContent(QSize(336, 100)));
    emit item.trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    // Closed before item leaves scope.
    item.hidePanel();
}

void StatusItemTest::iconIsTintedWithThePalette() {
    const QPalette original = QApplication::palette();
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    item.setTrayAvailabilityProbe([] { return true; });

    auto strongestPixel = [&item] {
        const QImage image = item.trayIcon()->icon().pixmap(QSize(22, 22)).toImage();
        QColor best(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        return best;
    };

    QPalette dark = original;
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    // Retinting follows the palette change through events, hence polling; rgb() leaves alpha out
    // of the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(strongestPixel().rgb(), QColor(235, 235, 235).rgb(), 10000);

    QPalette light = original;
    light.setColor(QPalette::WindowText, QColor(20, 20, 20));
    QApplication::setPalette(light);
    QTRY_COMPARE_WITH_TIMEOUT(strongestPixel().rgb(), QColor(20, 20, 20).rgb(), 10000);
    QApplication::setPalette(original);
}

void StatusItemTest::iconStandsOutOnADarkAndOnALightBar_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("bar");
    // A tray bar's colour need not follow the palette: waybar's is dark under any palette.
    const QColor darkBar(43, 48, 59);
    const QColor lightBar(240, 240, 240);
    // Two palettes crossed with two bar colours, so the icon is checked against both a matching
    // and an opposite bar.
    QTest::newRow("light palette, dark bar") << QColor(20, 20, 20) << QColor(239, 239, 239) << darkBar;
    QTest::newRow("light palette, light bar") << QColor(20, 20, 20) << QColor(239, 239, 239) << lightBar;
    QTest::newRow("dark palette, dark bar") << QColor(235, 235, 235) << QColor(42, 46, 50) << darkBar;
    QTest::newRow("dark palette, light bar") << QColor(235, 235, 235) << QColor(42, 46, 50) << lightBar;
}

void StatusItemTest::iconStandsOutOnADarkAndOnALightBar() {
    QFETCH(QColor, text);
    QFETCH(QColor, window);
    QFETCH(QColor, bar);
    const QPalette original = QApplication::palette();
    QPalette palette = original;
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Window, window);
    QApplication::setPalette(palette);
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    item.setTrayAvailabilityProbe([] { return true; });

    // The icon as the bar shows it, and how many of its pixels stand out from the bar by WCAG's
    // contrast ratio for large text and graphics (3:1).
    auto luminance = [](const QColor& colour) {
        auto channel = [](qreal value) {
            // sRGB channel linearisation for relative luminance; for example, a channel of 1.0
            // gives 1.0 and 0.0 gives 0.0.
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    auto contrast = [&](const QColor& a, const QColor& b) {
        const qreal la = luminance(a);
        const qreal lb = luminance(b);
        // Larger luminance over smaller, so the ratio is at least 1; white on black gives
        // (1+0.05)/(0+0.05)=21.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // Opaque image filled with the bar colour with the icon blended on top, which is how the tray
    // shows it.
    QImage shown(22, 22, QImage::Format_RGB32);
    shown.fill(bar);
    QPainter painter(&shown);
    painter.drawPixmap(0, 0, item.trayIcon()->icon().pixmap(QSize(22, 22)));
    painter.end();
    int standingOut = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            standingOut += contrast(shown.pixelColor(x, y), bar) >= 3.0 ? 1 : 0;
    // Restored before the check, so a failing row still leaves the original palette for the rows
    // after it.
    QApplication::setPalette(original);
    // The glyph covers about a third of the icon; its outline alone is well over 40 pixels.
    QVERIFY2(standingOut >= 40, qPrintable(QString::number(standingOut)));
}

// Creates the QApplication that the widget tests need and runs every private slot in order.
QTEST_MAIN(StatusItemTest)
#include "tst_statusitem.moc"
