// "Settings..." and "Start onboarding" in the tray panel on a real desktop: an X server of the
// test's own (Xvfb) with a window manager (openbox, with its four virtual desktops) and a tray
// (trayer), another application's window (xmessage), the whole application in-process, and
// xdotool as the user's pointer and pager.
#include "App/AppDelegate.h"
#include "App/PinletApp.h"
#include "ChatDatabaseFixture.h"
#include "PanelRowWindow.h"
#include "PrivateSessionBus.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"
#include "X11Desktop.h"

#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Views/Panel/AppMenu.h"
#include "Views/Panel/MenuItemButtonStyle.h"
#include "Views/Settings/SettingsTab.h"
#include "Views/Settings/SettingsView.h"

#include <QLabel>
#include <QProcess>
#include <QTabBar>
#include <QTest>

#include <cstdlib>
#include <memory>

using namespace pinlet;
using namespace pinlet::test;

namespace {

constexpr int waitLimit = 30'000;

PinletApp& pinletApp() {
    return *static_cast<PinletApp*>(QCoreApplication::instance());
}

StatusItem& item() {
    return *pinletApp().appDelegate().menuBarExtra();
}

QPoint centreOf(const QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

X11Desktop* desktop = nullptr;
QString desktopError;

quint32 windowId(const QWidget* window) {
    return static_cast<quint32>(window->winId());
}

// Where the user is and where the window is, as the window manager tells a pager.
quint32 currentDesktop() {
    const QList<quint32> current = desktop->property(0, "_NET_CURRENT_DESKTOP");
    return current.isEmpty() ? quint32(-1) : current.front();
}

bool minimized(const QWidget* window) {
    return desktop->property(windowId(window), "_NET_WM_STATE")
        .contains(desktop->atom("_NET_WM_STATE_HIDDEN"));
}

// In front of the user with the input focus: on the desktop shown, not minimized, the window
// manager's active window, and the window Qt gives the keyboard to.
bool withTheUser(const QWidget* window) {
    const QList<quint32> on = desktop->property(windowId(window), "_NET_WM_DESKTOP");
    const QList<quint32> active = desktop->property(0, "_NET_ACTIVE_WINDOW");
    return window->isVisible() && !on.isEmpty() &&
           (on.front() == currentDesktop() || on.front() == 0xFFFFFFFF) && !minimized(window) &&
           active == QList<quint32>{windowId(window)} && window->isActiveWindow();
}

} // namespace

class SettingsFromPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void settingsWithTheWindowAlreadyOpenLeavesNoPanel();
    void windowComesToTheUser_data();
    void windowComesToTheUser();

private:
    // Clicks the tray icon until the panel is open: a click right after the panel closed is
    // taken for the click that closed it.
    bool openPanel();
    void clickSettingsRow();

    TestNotificationServer notifications_;
    std::unique_ptr<ChatDatabaseFixture> database_;
};

void SettingsFromPanelTest::initTestCase() {
    QVERIFY2(desktop, qPrintable("Xvfb could not be started: " + desktopError));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QString error;
    QVERIFY2(desktop->startWindowManager(&error), qPrintable(error));
    QVERIFY2(desktop->startTray(&error), qPrintable(error));

    database_ = std::make_unique<ChatDatabaseFixture>(QDir::home().filePath("Library/Messages/chat.db"));
    QVERIFY(database_->isValid());
    QVERIFY2(notifications_.start(), qPrintable(notifications_.lastError()));
    AppDelegate& delegate = pinletApp().appDelegate();
    delegate.appStateManager()->updatePermissionsStatus();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.appStateManager()->hasAllRequiredPermissions(), waitLimit);
    delegate.browserManager()->setPort(0);
    delegate.applicationDidFinishLaunching();
    QVERIFY(!delegate.appStateManager()->onboardingWindow());
    QTRY_VERIFY_WITH_TIMEOUT(item().isInTray(), waitLimit);
    QTRY_VERIFY_WITH_TIMEOUT(!item().trayIcon()->geometry().isEmpty(), waitLimit);
}

void SettingsFromPanelTest::init() {
    item().hidePanel();
}

bool SettingsFromPanelTest::openPanel() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!desktop->click(item().trayIcon()->geometry().center()))
            return false;
        if (QTest::qWaitFor([] { return item().isPanelVisible(); }, 3000))
            return QTest::qWaitForWindowActive(item().panel(), waitLimit) || item().isPanelVisible();
    }
    return false;
}

void SettingsFromPanelTest::clickSettingsRow() {
    auto* menu = qobject_cast<AppMenu*>(item().panel()->content());
    QVERIFY(menu);
    auto* label = qobject_cast<QLabel*>(menu->settingsRow()->label());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Settings..."));
    QVERIFY(desktop->click(centreOf(menu->settingsRow())));
}

void SettingsFromPanelTest::settingsWithTheWindowAlreadyOpenLeavesNoPanel() {
    // The first time, the window is made and the panel goes.
    QVERIFY(openPanel());
    clickSettingsRow();
    QTRY_VERIFY_WITH_TIMEOUT(pinletApp().settingsWindow() && pinletApp().settingsWindow()->isVisible(),
                             waitLimit);
    auto* settings = qobject_cast<SettingsView*>(pinletApp().settingsWindow());
    QVERIFY(settings);
    QVERIFY(QTest::qWaitForWindowActive(settings, waitLimit));
    QTRY_VERIFY_WITH_TIMEOUT(!item().isPanelVisible(), waitLimit);

    // Again with the window open: the window comes up with the focus, and no panel is left over it.
    QVERIFY(openPanel());
    clickSettingsRow();
    QTRY_VERIFY_WITH_TIMEOUT(!item().isPanelVisible(), waitLimit);
    QTRY_VERIFY_WITH_TIMEOUT(settings->isActiveWindow(), waitLimit);
    QCOMPARE(pinletApp().settingsWindow(), settings);

    // The next click reaches the settings window: it picks the Logs tab.
    QCOMPARE(settings->selectedTab(), SettingsTab::general);
    QTabBar* tabs = settings->tabBar();
    int logs = -1;
    for (int index = 0; index < tabs->count(); ++index)
        if (tabs->tabText(index) == QLatin1String("Logs"))
            logs = index;
    QVERIFY(logs >= 0);
    QVERIFY(desktop->click(tabs->mapToGlobal(tabs->tabRect(logs).center())));
    QTRY_COMPARE_WITH_TIMEOUT(settings->selectedTab(), SettingsTab::logs, waitLimit);
    QTRY_COMPARE_WITH_TIMEOUT(settings->windowTitle(), QStringLiteral("Logs"), waitLimit);
}

void SettingsFromPanelTest::windowComesToTheUser_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("away");
    for (const char* row : {"Settings...", "Start onboarding"}) {
        for (const char* away : {"behind another window", "minimized", "on another desktop"})
            QTest::addRow("%s, %s", row, away) << QString::fromLatin1(row) << QString::fromLatin1(away);
    }
}

void SettingsFromPanelTest::windowComesToTheUser() {
    QFETCH(QString, row);
    QFETCH(QString, away);
    QVERIFY(desktop->xdotool({QStringLiteral("set_desktop"), QStringLiteral("0")}));
    QTRY_COMPARE_WITH_TIMEOUT(currentDesktop(), quint32(0), waitLimit);
    QWidget* window = panelRowWindow(pinletApp(), row, database_->path());
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(withTheUser(window), waitLimit);

    // Another application's window, for the user to work in (closed with the process).
    QProcess elsewhere;
    if (away == QLatin1String("behind another window")) {
        elsewhere.start(QStringLiteral("xmessage"),
                        {QStringLiteral("-title"), QStringLiteral("Elsewhere"), QStringLiteral("-geometry"),
                         QStringLiteral("1200x700+0+40"), QStringLiteral("Another application")});
        QVERIFY(elsewhere.waitForStarted(waitLimit));
        QVERIFY(desktop->xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                  QStringLiteral("--name"), QStringLiteral("^Elsewhere$"),
                                  QStringLiteral("windowactivate"), QStringLiteral("--sync")}));
    } else if (away == QLatin1String("minimized")) {
        QVERIFY(desktop->xdotool({QStringLiteral("windowminimize"), QString::number(windowId(window))}));
        QTRY_VERIFY_WITH_TIMEOUT(minimized(window), waitLimit);
    } else {
        QVERIFY(desktop->xdotool({QStringLiteral("set_desktop"), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(currentDesktop(), quint32(1), waitLimit);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!withTheUser(window), waitLimit);

    QVERIFY(openPanel());
    auto* menu = qobject_cast<AppMenu*>(item().panel()->content());
    QVERIFY(menu);
    MenuItemButtonStyle* button =
        row == QLatin1String("Settings...") ? menu->settingsRow() : menu->onboardingRow();
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), waitLimit);
    QVERIFY(desktop->click(centreOf(button)));
    QTRY_VERIFY_WITH_TIMEOUT(!item().isPanelVisible(), waitLimit);
    // The window comes to the desktop the user is on; the user stays there.
    QTRY_VERIFY_WITH_TIMEOUT(withTheUser(window), waitLimit);
    QCOMPARE(currentDesktop(), away == QLatin1String("on another desktop") ? quint32(1) : quint32(0));
}

int main(int argc, char* argv[]) {
    PrivateSessionBus bus;
    if (!bus.startOrReport())
        return 1;
    X11Desktop x11;
    if (x11.start(&desktopError))
        desktop = &x11;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    TemporaryHome home;
    PinletApp app(argc, argv);
    SettingsFromPanelTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsfrompanel_x11.moc"
