/*
 * Launch tests for AppDelegate, each in its own temporary home with a fixture Messages database
 * and a test notification server, which together decide whether both required permissions are
 * present. A test sets up that environment, calls applicationDidFinishLaunching, then polls the
 * app state, message and browser managers until the expected state shows or waitLimit passes. The
 * shared log probe is marked before every test, and the tests count its lines: monitorLines counts
 * the permission answers that reached the monitor, and other counts show how often listening and
 * the browser endpoint were started.
 */
#include "App/AppDelegate.h"
#include "ChatDatabaseFixture.h"
#include "LogProbe.h"
#include "PrivateBusTestMain.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"

#include "Messages/MessageManager.h"
#include "Platform/AnalyticsClient.h"
#include "Platform/Application.h"
#include "Platform/LoginItem.h"
#include "Platform/StatusItem.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace pinlet;
using namespace pinlet::test;

namespace {

// Upper bound in milliseconds for every polled condition and every signal wait below.
constexpr int waitLimit = 20'000;

// One probe for the whole process, so init marks it before each test and the counts below read as
// counts for that test alone.
test::LogProbe logs;

// Number of permission answers the launch's monitor logged; in
// permissionLostAndRegainedKeepsOneTimerAndEndpoint it goes 1 after the launch, 2 after the loss
// and 3 after the regain.
int monitorLines() {
    return int(
        logs.lines(QStringLiteral("appDelegate.applicationDidFinishLaunching: permission.monitor: ")).size());
}

// Checks the permissions again and waits until the answer is published.
bool updateAndWait(AppStateManager& state) {
    // The spy exists before the check starts, so a signal emitted during updatePermissionsStatus
    // is still caught; launchWithoutDatabaseWaitsForIt expects it even when the answer stays
    // false. Answers false when nothing is published within waitLimit.
    QSignalSpy published(&state, &AppStateManager::hasAllRequiredPermissionsChanged);
    state.updatePermissionsStatus();
    return published.wait(waitLimit);
}

bool onboardingVisible(const AppStateManager& state) {
    // onboardingWindow is tested for null first because it stays null until an onboarding has been
    // opened.
    return state.onboardingWindow() && state.onboardingWindow()->isVisible() &&
           state.onboardingWindow()->windowTitle() == QLatin1String("Welcome to Pinlet");
}

} // namespace

class AppDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void launchWithBothPermissions();
    void launchWithoutDatabaseWaitsForIt();
    void notificationServiceComingUpLateOpensNoOnboarding();
    void permissionLostAndRegainedKeepsOneTimerAndEndpoint();
    void loginItemSwitchedOffIsRegisteredAgain();
    void lastWindowClosedKeepsRunning();
};

void AppDelegateTest::init() {
    // Sets the probe's starting point so that lines of earlier tests stay out of this test's
    // counts.
    logs.mark();
}

void AppDelegateTest::launchWithBothPermissions() {
    TemporaryHome home;
    ChatDatabaseFixture database(home.databasePath());
    QVERIFY(database.isValid());
    TestNotificationServer notifications;
    QVERIFY(notifications.start());
    // Created before the delegate so that the event sent during the launch is counted.
    QSignalSpy skipped(&AnalyticsClient::shared(), &AnalyticsClient::skipped);

    AppDelegate delegate;
    // Nothing listens before the launch, so the wait below shows that
    // applicationDidFinishLaunching started it.
    QVERIFY(!delegate.messageManager()->isListening());
    delegate.applicationDidFinishLaunching();

    QTRY_VERIFY_WITH_TIMEOUT(delegate.messageManager()->isListening(), waitLimit);
    QVERIFY(delegate.appStateManager()->hasAllRequiredPermissions());
    QVERIFY(delegate.browserManager()->isServerListening());
    QVERIFY(!delegate.appStateManager()->onboardingWindow());
    QVERIFY(delegate.menuBarExtra());
    QCOMPARE(delegate.menuBarExtra()->title(), QString("Pinlet"));
    QVERIFY(LoginItem::isRegistered());
    QCOMPARE(monitorLines(), 1);
    // The default build has no analytics host: the launch event is dropped without traffic.
    QTRY_COMPARE_WITH_TIMEOUT(skipped.count(), 1, waitLimit);
    // The first argument of the first skipped emission is the event's name.
    QCOMPARE(skipped.at(0).at(0).toString(), QString("pinlet.init"));
    // Nor, with the remote parser off as well, is the web client or its TLS stack ever loaded.
    QFile maps(QStringLiteral("/proc/self/maps"));
    // /proc/self/maps lists every file mapped into this process on Linux; a plain substring match
    // on each library name tells whether it was loaded.
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char* library : {"libcurl", "libssl", "libgnutls"})
        QVERIFY2(!mapped.contains(library), library);
}

void AppDelegateTest::launchWithoutDatabaseWaitsForIt() {
    TemporaryHome home;
    TestNotificationServer notifications;
    QVERIFY(notifications.start());

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    auto* state = delegate.appStateManager();
    // Without a database the permission check fails and the onboarding opens; the check keeps
    // running so that the database can still be found later.
    QTRY_VERIFY_WITH_TIMEOUT(onboardingVisible(*state), waitLimit);
    QVERIFY(!state->hasAllRequiredPermissions());
    QVERIFY(state->isPermissionCheckRunning());
    QVERIFY(!delegate.messageManager()->isListening());
    QVERIFY(!delegate.browserManager()->isServerListening());

    // The same value again reaches the monitor once.
    QVERIFY(updateAndWait(*state));
    // An unchanged answer is published again but not logged again by the monitor.
    QCOMPARE(monitorLines(), 1);

    // Writing the database only after the launch is the change the running check has to pick up.
    ChatDatabaseFixture database(home.databasePath());
    QVERIFY(database.isValid());
    // The onboarding's re-check finds the database within its 5-second period.
    QTRY_VERIFY_WITH_TIMEOUT(delegate.messageManager()->isListening(), waitLimit);
    QVERIFY(delegate.browserManager()->isServerListening());
    // One line for the missing permission at launch and one for its arrival.
    QCOMPARE(monitorLines(), 2);
    // The onboarding window stays until the user completes it.
    QVERIFY(onboardingVisible(*state));
}

void AppDelegateTest::notificationServiceComingUpLateOpensNoOnboarding() {
    TemporaryHome home;
    ChatDatabaseFixture database(home.databasePath());
    QVERIFY(database.isValid());
    // Pinlet starts at login before the desktop's notification daemon.
    TestNotificationServer notifications;
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // The server starts only after the launch, so the first permission check runs without it.
    QVERIFY2(notifications.start(), qPrintable(notifications.lastError()));

    // Waits for a known answer rather than for listening, so the checks below cover the moment the
    // answer first settles.
    QTRY_VERIFY_WITH_TIMEOUT(delegate.appStateManager()->permissionsKnown(), waitLimit);
    QVERIFY(delegate.appStateManager()->hasAllRequiredPermissions());
    QVERIFY(!delegate.appStateManager()->onboardingWindow());
    QVERIFY(!delegate.appStateManager()->isOnboardingRunning());
    QVERIFY(delegate.messageManager()->isListening());
    QVERIFY(delegate.browserManager()->isServerListening());
}

void AppDelegateTest::permissionLostAndRegainedKeepsOneTimerAndEndpoint() {
    TemporaryHome home;
    ChatDatabaseFixture database(home.databasePath());
    QVERIFY(database.isValid());
    TestNotificationServer notifications;
    QVERIFY(notifications.start());

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    auto* state = delegate.appStateManager();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.browserManager()->isServerListening(), waitLimit);

    // Stopping the server takes a permission away while the application runs.
    QVERIFY(notifications.stop());
    QVERIFY(updateAndWait(*state));
    QVERIFY(!state->hasAllRequiredPermissions());
    QVERIFY(onboardingVisible(*state));

    QVERIFY(notifications.start());
    QVERIFY(updateAndWait(*state));
    QVERIFY(state->hasAllRequiredPermissions());
    QCOMPARE(monitorLines(), 3);
    QVERIFY(delegate.messageManager()->isListening());
    QVERIFY(delegate.browserManager()->isServerListening());
    // Once at launch and once after the permission came back.
    QCOMPARE(logs.count("messageManager.startListening"), 2);
    // The second start found the endpoint listening and kept it.
    QCOMPARE(logs.count("browserManager.startServer.success, port=9234"), 1);
}

void AppDelegateTest::loginItemSwitchedOffIsRegisteredAgain() {
    TemporaryHome home;
    TestNotificationServer notifications;
    QVERIFY(notifications.start());
    // Switched off before the launch; the check right after applicationDidFinishLaunching, with no
    // wait, shows the registration happens within that call.
    QVERIFY(LoginItem::setRegistered(false));
    QVERIFY(!LoginItem::isRegistered());

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QVERIFY(LoginItem::isRegistered());
}

void AppDelegateTest::lastWindowClosedKeepsRunning() {
    TemporaryHome home;
    // Not needed here, but without one the launch check would wait for it.
    TestNotificationServer notifications;
    QVERIFY(notifications.start());
    AppDelegate delegate;
    // Set to regular first so that the comparison below shows the call itself switched the policy
    // to accessory.
    Application::setActivationPolicy(ActivationPolicy::regular);
    // Besides answering false, the call leaves the accessory policy set and Qt's
    // quit-on-last-window-closed turned off.
    QCOMPARE(delegate.applicationShouldTerminateAfterLastWindowClosed(), false);
    QCOMPARE(Application::activationPolicy(), ActivationPolicy::accessory);
    QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
}

PINLET_TEST_MAIN_WITH_PRIVATE_BUS(AppDelegateTest)
#include "tst_appdelegate.moc"
