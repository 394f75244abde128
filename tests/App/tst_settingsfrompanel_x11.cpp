// "Settings..." in the tray panel on a real desktop: an X server of the test's own (Xvfb) with a
// window manager (openbox) and a tray (trayer), the whole application in-process, and xdotool as
// the user's pointer.
#include "App/AppDelegate.h"
#include "App/PinletApp.h"
#include "ChatDatabaseFixture.h"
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

} // namespace

class SettingsFromPanelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void settingsWithTheWindowAlreadyOpenLeavesNoPanel();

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
