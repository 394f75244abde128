// The application object with its delegate, in-process: what happens to the application as its
// windows come and go.
#include "App/AppDelegate.h"
#include "App/PinletApp.h"
#include "PrivateSessionBus.h"
#include "TemporaryHome.h"
#include "UrlRecorder.h"

#include "Platform/Application.h"
#include "Services/AppStateManager.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

using namespace pinlet;

namespace {

constexpr int waitLimit = 20'000;

PinletApp& pinletApp() {
    return *static_cast<PinletApp*>(QCoreApplication::instance());
}

// Closes `window` inside the application's own event loop, the only place where Qt tells of the
// last window closing. True when the application went on running until the test ended the loop.
bool closeInsideTheEventLoop(QWidget* window) {
    constexpr int endedByTheTest = 7;
    QTimer::singleShot(0, qApp, [window] {
        window->close();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(endedByTheTest); });
    });
    return QCoreApplication::exec() == endedByTheTest;
}

} // namespace

class PinletAppTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void closingTheOnboardingWindowLastHidesTheDockIcon();
    void focusingAnOlderWindowLeavesTheFocusThere();
    void closingTheSettingsWindowLastKeepsTheApplicationRunning();
    void raisedTheOpenFileLimitToTheHardLimit();
    void childrenStartWithTheOpenFileLimitPinletStartedWith();
};

void PinletAppTest::initTestCase() {
    // Without the Messages database the launch opens the onboarding, once the launch check has
    // given up waiting for a notification service.
    pinletApp().appDelegate().applicationDidFinishLaunching();
    AppStateManager* state = pinletApp().appDelegate().appStateManager();
    QTRY_VERIFY_WITH_TIMEOUT(state->isOnboardingRunning(), waitLimit);
    QVERIFY(QTest::qWaitForWindowExposed(state->onboardingWindow()));
}

void PinletAppTest::closingTheOnboardingWindowLastHidesTheDockIcon() {
    AppStateManager* state = pinletApp().appDelegate().appStateManager();
    QPointer<QWidget> window = state->onboardingWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(Application::activationPolicy(), ActivationPolicy::regular);

    QVERIFY(closeInsideTheEventLoop(window));
    QCOMPARE(Application::activationPolicy(), ActivationPolicy::accessory);
    // Only hidden: the onboarding goes on and shows the same window again.
    QVERIFY(window);
    QVERIFY(state->isOnboardingRunning());
    state->startOnboarding();
    QCOMPARE(state->onboardingWindow(), window.data());
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void PinletAppTest::focusingAnOlderWindowLeavesTheFocusThere() {
    AppStateManager* state = pinletApp().appDelegate().appStateManager();
    QPointer<QWidget> onboarding = state->onboardingWindow();
    QVERIFY(onboarding && onboarding->isVisible());
    pinletApp().showSettings();
    QPointer<QWidget> settings = pinletApp().settingsWindow();
    QVERIFY(settings);
    QVERIFY(QTest::qWaitForWindowActive(settings));

    // The user picks the older window: it becomes the focus window and stays so.
    QSignalSpy focusChanges(qApp, &QGuiApplication::focusWindowChanged);
    onboarding->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!focusChanges.isEmpty(), waitLimit);
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::focusWindow(), onboarding->windowHandle());
    QCOMPARE(Application::activationPolicy(), ActivationPolicy::regular);

    settings->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), settings->windowHandle(), waitLimit);
    QCoreApplication::processEvents();
    QCOMPARE(QGuiApplication::focusWindow(), settings->windowHandle());
}

void PinletAppTest::closingTheSettingsWindowLastKeepsTheApplicationRunning() {
    AppStateManager* state = pinletApp().appDelegate().appStateManager();
    state->onboardingWindow()->hide();
    pinletApp().showSettings();
    QPointer<QWidget> settings = pinletApp().settingsWindow();
    QVERIFY(QTest::qWaitForWindowActive(settings));
    Application::setActivationPolicy(ActivationPolicy::regular);

    QVERIFY(closeInsideTheEventLoop(settings));
    QCOMPARE(Application::activationPolicy(), ActivationPolicy::accessory);
    // The settings window goes when closed; the next request builds a new one.
    QTRY_VERIFY_WITH_TIMEOUT(settings.isNull(), waitLimit);
}

// main() started the application under a soft limit of 256 open files, as a desktop session
// may; the hard limit is the one a program may raise it to.
void PinletAppTest::raisedTheOpenFileLimitToTheHardLimit() {
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    QVERIFY(limit.rlim_max > 256);
    QCOMPARE(limit.rlim_cur, limit.rlim_max);
}

// What Pinlet starts (the desktop's opener, and the file manager or browser it starts in turn)
// gets the limit Pinlet itself was given, not the raised one.
void PinletAppTest::childrenStartWithTheOpenFileLimitPinletStartedWith() {
    test::UrlRecorder opener;
    pinletApp().appDelegate().appStateManager()->requestFullDiskAccess();
    QTRY_COMPARE_WITH_TIMEOUT(opener.urls().size(), 1, waitLimit);
    QCOMPARE(opener.openFileLimits(), QList<qint64>{256});
}

int main(int argc, char* argv[]) {
    // The delegate is built with the application, so the bus and the home must come first.
    pinlet::test::PrivateSessionBus bus;
    if (!bus.startOrReport())
        return 1;
    pinlet::test::TemporaryHome home;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &limit);
    PinletApp app(argc, argv);
    PinletAppTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pinletapp.moc"
