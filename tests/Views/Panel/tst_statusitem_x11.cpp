// The tray item on a real X server: a private Xvfb display, trayer as the system tray, and
// xdotool as the user's pointer.
#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"
#include "Views/Panel/MenuItemButtonStyle.h"
#include "X11Desktop.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

using namespace pinlet;

namespace {

test::X11Desktop* desktop = nullptr;
QString desktopError;

// A plain window to click on: when it has seen a click, every pointer event sent before that
// click has been handled too, since the X server delivers them in order.
class Sentinel : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Counts the presses that reach an object (the second of a double-click as a double-click),
// before it or anyone else acts on them.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {

        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
            ++presses;
        return false;
    }
};

} // namespace

class StatusItemX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void itemAppearsWhenATrayStartsLate();
    void clickOpensThePanelUnderTheIconAndASecondClickClosesIt();
    void doubleClickOpensThePanelOnce();
    void clickElsewhereClosesThePanel();
    void rowClickedToCloseThePanelIsNotHighlightedWhenItReopens();

private:
    QRect iconGeometry(StatusItem& item);
    bool waitUntilDocked(StatusItem& item);
    // A tray running and an item docked in it, with a panel of the menu's width.
    std::unique_ptr<StatusItem> dockedItem();

    std::unique_ptr<Sentinel> sentinel_;
    int doubleClickInterval_ = 0;
};

void StatusItemX11Test::initTestCase() {
    if (!desktop)
        QSKIP(qPrintable("The tray is tested on an X display of its own: " + desktopError));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty());
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    doubleClickInterval_ = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    sentinel_ = std::make_unique<Sentinel>();
    sentinel_->setGeometry(100, 400, 200, 200);
    sentinel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(sentinel_.get()));
}

void StatusItemX11Test::cleanup() {
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickInterval_);
    desktop->stopTray();
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 15000);
}

QRect StatusItemX11Test::iconGeometry(StatusItem& item) {
    return item.trayIcon() ? item.trayIcon()->geometry() : QRect();
}

// Docked in trayer's strip at the top right of the screen. The icon is embedded first and put
// in its place by the tray afterwards.
bool StatusItemX11Test::waitUntilDocked(StatusItem& item) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QTest::qWaitFor(
        [&] {
            const QRect icon = iconGeometry(item);
            return !icon.isEmpty() && icon.top() < 30 && icon.right() > screen.width() - 130;
        },
        15000);
}

std::unique_ptr<StatusItem> StatusItemX11Test::dockedItem() {
    if (!desktop->startTray())
        return nullptr;
    auto item = std::make_unique<StatusItem>(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    auto* content = new QWidget;
    content->setFixedSize(336, 200);
    item->setContent(content);
    return waitUntilDocked(*item) ? std::move(item) : nullptr;
}

void StatusItemX11Test::itemAppearsWhenATrayStartsLate() {
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    QVERIFY(!item.isInTray());

    QString error;
    QVERIFY2(desktop->startTray(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(item.isInTray(), 15000);
    QVERIFY(waitUntilDocked(item));
    QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Pinlet"));
}

void StatusItemX11Test::clickOpensThePanelUnderTheIconAndASecondClickClosesIt() {
    const auto docked = dockedItem();
    QVERIFY(docked);
    StatusItem& item = *docked;
    const QRect icon = iconGeometry(item);
    // Two clicks, however quick: no pair of them makes a double-click.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);

    QVERIFY(desktop->click(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), 15000);
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    const QRect panel = item.panel()->geometry();
    QVERIFY2(panel.top() > icon.bottom(), qPrintable(QString::number(panel.top())));
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(panel));
    QCOMPARE(item.panel()->windowTitle(), QStringLiteral("Pinlet"));

    // The second click closes the panel, and the panel does not open again from it.
    QVERIFY(desktop->click(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!item.isPanelVisible(), 15000);
    const int presses = sentinel_->presses;
    QVERIFY(desktop->click(sentinel_->geometry().center()));
    QTRY_COMPARE_WITH_TIMEOUT(sentinel_->presses, presses + 1, 15000);
    QVERIFY(!item.isPanelVisible());
}

void StatusItemX11Test::doubleClickOpensThePanelOnce() {
    const auto docked = dockedItem();
    QVERIFY(docked);
    StatusItem& item = *docked;
    // Long enough for a loaded machine's two presses to make a double-click.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(10'000);
    // The first press opens the panel, which then takes the pointer: the second one goes to it.
    PressCounter pressesOnThePanel;
    item.panel()->installEventFilter(&pressesOnThePanel);

    QVERIFY(desktop->doubleClick(iconGeometry(item).center()));
    QTRY_COMPARE_WITH_TIMEOUT(pressesOnThePanel.presses, 1, 15000);
    QVERIFY(item.panel()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), 15000);
}

void StatusItemX11Test::clickElsewhereClosesThePanel() {
    const auto docked = dockedItem();
    QVERIFY(docked);
    StatusItem& item = *docked;

    QVERIFY(desktop->click(iconGeometry(item).center()));
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), 15000);
    QVERIFY(desktop->click(sentinel_->geometry().center()));
    QTRY_VERIFY_WITH_TIMEOUT(!item.isPanelVisible(), 15000);
}

void StatusItemX11Test::rowClickedToCloseThePanelIsNotHighlightedWhenItReopens() {
    // The panel's code rows close the panel under the pointer and stay in it for the next time.
    const auto docked = dockedItem();
    QVERIFY(docked);
    StatusItem& item = *docked;
    auto* row = new MenuItemButtonStyle(QStringLiteral("816204"));
    item.panel()->content()->setLayout(new QVBoxLayout);
    item.panel()->content()->layout()->addWidget(row);
    connect(row, &QAbstractButton::clicked, item.panel(), &QWidget::close);

    QVERIFY(desktop->click(iconGeometry(item).center()));
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), 15000);
    QVERIFY(QTest::qWaitForWindowActive(item.panel()));
    const QPoint onRow = row->mapToGlobal(row->rect().center());
    QVERIFY(desktop->movePointer(onRow));
    QTRY_VERIFY_WITH_TIMEOUT(row->isHovering(), 15000);

    QVERIFY(desktop->click(onRow));
    QTRY_VERIFY_WITH_TIMEOUT(!item.isPanelVisible(), 15000);
    QVERIFY(!row->isHovering());
    // Opened again with the pointer back on the icon (a click this soon after closing would be
    // taken for the closing click).
    QVERIFY(desktop->movePointer(iconGeometry(item).center()));
    item.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    QVERIFY(!row->isHovering());
}

int main(int argc, char* argv[]) {
    test::X11Desktop x11;
    if (x11.start(&desktopError)) {
        desktop = &x11;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // Without a session bus Qt docks the icon the X11 way, which is what trayer speaks.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    int result = 0;
    {
        QApplication app(argc, argv);
        StatusItemX11Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_statusitem_x11.moc"
