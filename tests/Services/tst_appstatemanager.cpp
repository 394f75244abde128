/*
 * Tests AppStateManager on a private message bus, with a TestNotificationServer and a
 * TemporaryHome that init sets up fresh for each case. Construction starts a permission check.
 * Cases wait for permissionsKnown, then compare the disk access state, the notification state, the
 * combined flag, the order of announced signals and the LogProbe lines recorded since the last
 * mark. Other cases drive the onboarding: one window and one recheck timer across repeated starts,
 * the window being kept and reshown after close, content built by a factory, and teardown on
 * completion. The rest check the URLs and folders handed to UrlRecorder, and that
 * resetStateAndQuit clears the stored settings and calls the terminate handler.
 */
#include "Foundation/Settings.h"
#include "HttpTestServer.h"
#include "LogProbe.h"
#include "Platform/AnalyticsClient.h"
#include "Platform/Application.h"
#include "PrivateBusTestMain.h"
#include "Services/AppStateManager.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"
#include "UrlRecorder.h"
#include "pinlet/BuildConfig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

using namespace pinlet;
using pinlet::test::HttpTestServer;
using pinlet::test::TestNotificationServer;

namespace {

// Upper bound in milliseconds for every wait on an asynchronous answer: 30 seconds.
constexpr int waitLimit = 30'000;
// Short stand-ins for the two 5-second intervals, so that the cases that wait for them do not.
constexpr std::chrono::milliseconds shortRecheck{100};
constexpr std::chrono::milliseconds shortNotificationTimeout{300};
// Far beyond any wait of these cases: a check that waited for it would fail them.
constexpr std::chrono::milliseconds longNotificationTimeout{600'000};

// One probe serves the whole process, so each case calls mark before the lines it compares.
test::LogProbe logs;

// This suite's own log lines since the last mark, as "Level: message".
QStringList ownLogLines() {
    // The prefix keeps only this manager's lines, so log lines from other components do not break
    // exact list comparisons.
    return logs.lines(QStringLiteral("appStateManager."));
}

// Counts only running QTimer children; cases use it to show that onboarding keeps exactly one
// recheck timer and that completion stops it.
int activeTimers(const QObject& object) {
    int count = 0;
    for (const QTimer* timer : object.findChildren<QTimer*>()) {
        if (timer->isActive())
            ++count;
    }
    return count;
}

// Matches windows by title among Application::windows(); a count of 1 after two starts shows that
// no second onboarding window was made.
int onboardingWindowsOnScreenList() {
    int count = 0;
    for (const QWidget* window : Application::windows()) {
        if (window->windowTitle() == QStringLiteral("Welcome to Pinlet"))
            ++count;
    }
    return count;
}

// Waits until the permission check that the constructor started has published its answer.
bool waitForLaunchCheck(const AppStateManager& manager) {
    return QTest::qWaitFor([&manager] { return manager.permissionsKnown(); }, waitLimit);
}

// Checks the permissions again and waits until the answer is published.
bool updateAndWait(AppStateManager& manager) {
    // The spy is attached before the call, so the answer this update publishes is the one waited
    // for; the result is true only if it arrives within waitLimit.
    QSignalSpy published(&manager, &AppStateManager::hasAllRequiredPermissionsChanged);
    manager.updatePermissionsStatus();
    return published.wait(waitLimit);
}

// Every announcement of the manager, in order, by the name of its signal.
QStringList* recordAnnouncements(AppStateManager& manager) {
    // The list lives on the heap and is deleted when the manager is destroyed, so it outlives
    // every connection that writes to it; callers must not delete it.
    auto* names = new QStringList;
    QObject::connect(&manager, &QObject::destroyed, [names] { delete names; });
    QObject::connect(&manager, &AppStateManager::diskAccessStateChanged,
                     [names] { *names << "diskAccessState"; });
    QObject::connect(&manager, &AppStateManager::notificationStateChanged,
                     [names] { *names << "notificationState"; });
    QObject::connect(&manager, &AppStateManager::hasAllRequiredPermissionsChanged,
                     [names] { *names << "hasAllRequiredPermissions"; });
    QObject::connect(&manager, &AppStateManager::isOnboardingRunningChanged,
                     [names] { *names << "isOnboardingRunning"; });
    QObject::connect(&manager, &AppStateManager::stateChanged, [names] { *names << "state"; });
    return names;
}

} // namespace

class AppStateManagerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Keeps requests to the local test servers off any proxy set in the environment, for both
        // spellings of the variable.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
    }

    void init() {
        // A fresh home for each case keeps database files and stored settings from leaking into
        // the next case.
        home_ = std::make_unique<test::TemporaryHome>();
        QVERIFY2(server_.start(), qPrintable(server_.lastError()));
        // Every case starts with the notification service present and answering; cases that need
        // it gone stop it themselves.
        QVERIFY(server_.setResponsive(true));
    }

    void cleanup() {
        // Clears the analytics target and the terminate handler set by some cases; the handler
        // captures a local counter by reference, which no longer exists once that case returns.
        AnalyticsClient::setup({}, {});
        Application::setTerminateHandler({});
        home_.reset();
    }

    // Each state maps to a fixed text; an error prefixes its message with "Error: ", even when the
    // message is empty.
    void statusTexts_data() {
        QTest::addColumn<DiskAccessState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("error") << DiskAccessState::error(QStringLiteral("disk on fire"))
                               << QStringLiteral("Error: disk on fire");
        QTest::newRow("error, empty") << DiskAccessState::error(QString()) << QStringLiteral("Error: ");
        QTest::newRow("needsPermission")
            << DiskAccessState::needsPermission() << QStringLiteral("Disk permissions required");
        QTest::newRow("hasPermission")
            << DiskAccessState::hasPermission() << QStringLiteral("Disk permissions granted");
        QTest::newRow("staleBookmark")
            << DiskAccessState::staleBookmark() << QStringLiteral("Disk permissions needs update");
        QTest::newRow("diskAccessDenied")
            << DiskAccessState::diskAccessDenied() << QStringLiteral("Disk permissions denied");
        QTest::newRow("databaseNotFound")
            << DiskAccessState::databaseNotFound() << QStringLiteral("Could not read from database");
        QTest::newRow("hasDiskAccess")
            << DiskAccessState::hasDiskAccess() << QStringLiteral("Disk access is working");
    }

    void statusTexts() {
        QFETCH(DiskAccessState, state);
        QFETCH(QString, text);
        QCOMPARE(state.statusText(), text);
        // Errors compare by their message, and a default-constructed state equals needsPermission.
        QVERIFY(DiskAccessState::error(QStringLiteral("a")) != DiskAccessState::error(QStringLiteral("b")));
        QCOMPARE(DiskAccessState(), DiskAccessState::needsPermission());
    }

    // Four combinations: the disk state follows whether the database file exists, and the combined
    // flag is true only when both checks pass.
    void stateAfterInit_data() {
        QTest::addColumn<bool>("database");
        QTest::addColumn<bool>("notificationService");
        QTest::addColumn<DiskAccessState>("diskState");
        QTest::addColumn<bool>("all");
        QTest::newRow("both permissions") << true << true << DiskAccessState::hasDiskAccess() << true;
        QTest::newRow("no database") << false << true << DiskAccessState::databaseNotFound() << false;
        QTest::newRow("no notification service")
            << true << false << DiskAccessState::hasDiskAccess() << false;
        QTest::newRow("neither") << false << false << DiskAccessState::databaseNotFound() << false;
    }

    void stateAfterInit() {
        QFETCH(bool, database);
        QFETCH(bool, notificationService);
        QFETCH(DiskAccessState, diskState);
        QFETCH(bool, all);
        if (database)
            QVERIFY(createDatabaseFile());
        // Stopping the server before construction means the launch check finds no notification
        // service.
        if (!notificationService)
            QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        // Marked before construction, so the manager's init line is among the compared lines.
        logs.mark();

        // The short notification bound lets the rows without a service give up after 300 ms.
        AppStateManager manager(AppStateManager::permissionCheckInterval, shortNotificationTimeout);
        // Nothing is an answer before the notification service's has come.
        QVERIFY(!manager.permissionsKnown());
        QCOMPARE(manager.diskAccessState(), DiskAccessState::needsPermission());
        QVERIFY(!manager.hasAllRequiredPermissions());
        QVERIFY(waitForLaunchCheck(manager));

        QCOMPARE(manager.diskAccessState(), diskState);
        QCOMPARE(manager.notificationState(), notificationService);
        QCOMPARE(manager.hasAllRequiredPermissions(), all);
        QCOMPARE(manager.isOnboardingRunning(), false);
        QCOMPARE(manager.onboardingWindow(), nullptr);
        QVERIFY(!manager.isPermissionCheckRunning());
        const QString diskResult =
            database ? QStringLiteral("Info: appStateManager.checkDiskAccess.success")
                     : QStringLiteral("Error: appStateManager.checkDiskAccess.error: Database not found");
        // The notification check is made even when the disk check failed.
        QCOMPARE(ownLogLines(),
                 (QStringList{QStringLiteral("Info: appStateManager.init"),
                              QStringLiteral("Info: appStateManager.updatePermissionsStatus"),
                              QStringLiteral("Info: appStateManager.checkDiskAccess"), diskResult,
                              QStringLiteral("Info: appStateManager.hasNotificationPermissions")}));
    }

    // Each update announces all three fields, each followed by stateChanged, even when no value
    // changed: two updates give the same six names twice, twelve in all.
    void everyAssignmentIsAnnounced() {
        QVERIFY(createDatabaseFile());
        AppStateManager manager;
        QVERIFY(waitForLaunchCheck(manager));
        // Recording starts after the launch check, so only the two explicit updates are counted.
        QStringList* announced = recordAnnouncements(manager);
        QVERIFY(updateAndWait(manager));
        QVERIFY(updateAndWait(manager));
        const QStringList once{"diskAccessState",           "state", "notificationState", "state",
                               "hasAllRequiredPermissions", "state"};
        QCOMPARE(*announced, once + once);
    }

    void hasRequiredPermissionsUsesTheStoredDiskState() {
        AppStateManager manager;
        QVERIFY(waitForLaunchCheck(manager));
        // No database file exists yet, so the launch check stores databaseNotFound.
        QCOMPARE(manager.diskAccessState(), DiskAccessState::databaseNotFound());
        QStringList* announced = recordAnnouncements(manager);
        // The database appearing now is not seen: the stored state decides, and no field changes.
        QVERIFY(createDatabaseFile());
        logs.mark();
        // hasRequiredPermissions reads the stored disk state rather than the disk: it logs only
        // its own line and no disk check, and it asks nothing of the notification service while
        // that stored state fails.
        QCOMPARE(manager.hasRequiredPermissions(), false);
        QCOMPARE(ownLogLines(), QStringList{QStringLiteral("Info: appStateManager.hasRequiredPermissions")});

        // After the update the stored disk state passes, so the next call also logs
        // hasNotificationPermissions.
        QVERIFY(updateAndWait(manager));
        announced->clear();
        logs.mark();
        QCOMPARE(manager.hasRequiredPermissions(), true);
        QCOMPARE(ownLogLines(),
                 (QStringList{QStringLiteral("Info: appStateManager.hasRequiredPermissions"),
                              QStringLiteral("Info: appStateManager.hasNotificationPermissions")}));
        // The latest answer is returned at once and asked again in the background: the service
        // going away shows in a later answer, announced apart from the published properties.
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        // The spy is attached before the call whose background question it should catch.
        QSignalSpy answer(&manager, &AppStateManager::notificationAnswerChanged);
        QCOMPARE(manager.hasRequiredPermissions(), true);
        QVERIFY(answer.wait(waitLimit));
        // The signal's first argument is the new answer: false once the server has stopped.
        QCOMPARE(answer.takeFirst().first().toBool(), false);
        QCOMPARE(manager.hasRequiredPermissions(), false);
        // The background answer changes only what hasRequiredPermissions returns: no published
        // property is announced, and notificationState keeps its earlier true.
        QVERIFY(announced->isEmpty());
        QCOMPARE(manager.notificationState(), true);
    }

    void launchCheckWaitsForALateNotificationService_data() {
        QTest::addColumn<bool>("comesUp");
        QTest::newRow("a second late") << true;
        QTest::newRow("never") << false;
    }

    void launchCheckWaitsForALateNotificationService() {
        QFETCH(bool, comesUp);
        QVERIFY(createDatabaseFile());
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        // When the service does come up, a bound far beyond waitLimit shows the check waited for
        // it rather than timing out; when it never comes, the short bound must be fully spent.
        const auto bound = comesUp ? longNotificationTimeout : shortNotificationTimeout;
        QElapsedTimer clock;
        clock.start();

        AppStateManager manager(AppStateManager::permissionCheckInterval, bound);
        // The service comes up once the check has started.
        if (comesUp)
            QVERIFY2(server_.start(), qPrintable(server_.lastError()));
        QVERIFY(waitForLaunchCheck(manager));

        QCOMPARE(manager.notificationState(), comesUp);
        QCOMPARE(manager.hasAllRequiredPermissions(), comesUp);
        if (!comesUp) {
            const qint64 elapsed = clock.elapsed();
            // With the 300 ms bound, at least 300 ms must pass before the answer, showing the
            // check waited rather than failing at once.
            QVERIFY2(elapsed >= bound.count(),
                     qPrintable(QStringLiteral("gave up after %1 ms").arg(elapsed)));
        }
    }

    void laterChecksDoNotWaitForTheService() {
        // Rechecks every 100 ms with a notification bound far beyond waitLimit, so any later check
        // that waited for the service would fail this case.
        AppStateManager manager(shortRecheck, longNotificationTimeout);
        QVERIFY(waitForLaunchCheck(manager));
        QVERIFY(manager.notificationState());
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        // Answered by the bus, long before the bound: had they waited for the service, neither
        // would have answered.
        QSignalSpy answer(&manager, &AppStateManager::notificationAnswerChanged);
        QCOMPARE(manager.hasNotificationPermissions(), true);
        QVERIFY(answer.wait(waitLimit));
        QCOMPARE(answer.takeFirst().first().toBool(), false);
        QCOMPARE(manager.hasNotificationPermissions(), false);
        // An explicit update reflects the missing service in the published notificationState.
        QVERIFY(updateAndWait(manager));
        QCOMPARE(manager.notificationState(), false);
        QVERIFY2(server_.start(), qPrintable(server_.lastError()));

        // The onboarding's re-check notices it once it is there.
        manager.startOnboarding();
        QSignalSpy notification(&manager, &AppStateManager::notificationStateChanged);
        QVERIFY(QTest::qWaitFor(
            [&] { return !notification.isEmpty() && notification.last().first().toBool(); }, waitLimit));
    }

    void serviceThatAnswersNothingStillCounts() {
        AppStateManager manager(AppStateManager::permissionCheckInterval, shortNotificationTimeout);
        QVERIFY(waitForLaunchCheck(manager));
        QVERIFY(manager.notificationState());
        // The service stays known on the bus but stops answering; the update must still report it
        // as present.
        QVERIFY(server_.setResponsive(false));
        // The bus knows the service; whether it answers is its own matter.
        QVERIFY(updateAndWait(manager));
        QCOMPARE(manager.notificationState(), true);
        QVERIFY(server_.setResponsive(true));
    }

    void startOnboardingTwiceGivesOneWindowAndOneTimer() {
        AppStateManager manager;
        // Recording starts before the first start, so a count of 2 for isOnboardingRunning means
        // the second start announces again although onboarding is already running.
        QStringList* announced = recordAnnouncements(manager);
        manager.startOnboarding();
        QPointer<QWidget> window = manager.onboardingWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        manager.startOnboarding();

        QCOMPARE(manager.onboardingWindow(), window.data());
        QCOMPARE(onboardingWindowsOnScreenList(), 1);
        QVERIFY(manager.isPermissionCheckRunning());
        // Still one active timer after two starts: a repeated start adds no second recheck timer.
        QCOMPARE(activeTimers(manager), 1);
        QVERIFY(manager.isOnboardingRunning());
        QCOMPARE(announced->count(QStringLiteral("isOnboardingRunning")), 2);
        QCOMPARE(Application::activationPolicy(), ActivationPolicy::regular);

        QCOMPARE(window->windowTitle(), QStringLiteral("Welcome to Pinlet"));
        // Minimum and maximum equal the size, so the 800x650 window cannot be resized.
        QCOMPARE(window->size(), QSize(800, 650));
        QCOMPARE(window->minimumSize(), QSize(800, 650));
        QCOMPARE(window->maximumSize(), QSize(800, 650));
        const Qt::WindowFlags flags = window->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        const QRect available = window->screen()->availableGeometry();
        // The window's centre must lie within 2 pixels, in Manhattan distance, of the centre of
        // the screen's available area.
        QVERIFY((window->geometry().center() - available.center()).manhattanLength() <= 2);
        // Saves a screenshot for inspection only; the save result is not checked.
        window->grab().save(test::outputDirectory() + QStringLiteral("/onboarding-window-empty.png"));
    }

    void closingTheWindowKeepsIt() {
        AppStateManager manager;
        manager.startOnboarding();
        QPointer<QWidget> window = manager.onboardingWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Closing hides the window without deleting it; processEvents lets any deferred deletion
        // run before the QPointer is checked.
        QVERIFY(window->close());
        QCoreApplication::processEvents();
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QCOMPARE(manager.onboardingWindow(), window.data());
        QVERIFY(manager.isOnboardingRunning());
        QVERIFY(manager.isPermissionCheckRunning());

        // A new start shows the same hidden window again and still keeps a single timer.
        manager.startOnboarding();
        QCOMPARE(manager.onboardingWindow(), window.data());
        QVERIFY(window->isVisible());
        QCOMPARE(activeTimers(manager), 1);
    }

    void reshownWindowTakesTheFocusFromANewerOne() {
        AppStateManager manager;
        manager.startOnboarding();
        QPointer<QWidget> window = manager.onboardingWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->close();
        QWidget newer;
        newer.setWindowTitle(QStringLiteral("Settings"));
        newer.show();
        QVERIFY(QTest::qWaitForWindowActive(&newer));

        manager.startOnboarding();
        // The reshown window must take focus from the newer one; after the poll, processEvents and
        // a second comparison show the focus stays there.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window.data(), 10000);
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activeWindow(), window.data());
    }

    void contentComesFromTheFactory() {
        AppStateManager manager;
        int built = 0;
        // The factory receives the manager as owner and runs once per window, so two starts build
        // the content once.
        manager.setOnboardingContentFactory([&built](AppStateManager* owner) {
            ++built;
            auto* label = new QLabel(QStringLiteral("Set up Pinlet"));
            label->setObjectName(QStringLiteral("onboardingContent"));
            label->setProperty("owner", QVariant::fromValue<QObject*>(owner));
            return label;
        });
        manager.startOnboarding();
        manager.startOnboarding();
        auto* content = manager.onboardingWindow()->findChild<QLabel*>(QStringLiteral("onboardingContent"));
        QVERIFY(content);
        QCOMPARE(built, 1);
        QCOMPARE(content->property("owner").value<QObject*>(), &manager);
        // The content must fill the whole of the window's rectangle.
        QCOMPARE(content->geometry(), manager.onboardingWindow()->rect());
    }

    void completionEndsTheOnboarding_data() {
        QTest::addColumn<bool>("started");
        QTest::newRow("with window") << true;
        QTest::newRow("without window") << false;
    }

    void completionEndsTheOnboarding() {
        QFETCH(bool, started);
        HttpTestServer analytics;
        // Analytics requests go to a local server with a test key; cleanup clears this setup
        // again.
        AnalyticsClient::setup(analytics.baseURL(), QStringLiteral("phc_testkey"));
        AppStateManager manager;
        if (started)
            manager.startOnboarding();
        QPointer<QWidget> window = manager.onboardingWindow();
        logs.mark();

        manager.markOnboardingAsCompleted();

        QCOMPARE(manager.onboardingWindow(), nullptr);
        QVERIFY(!manager.isOnboardingRunning());
        QVERIFY(!manager.isPermissionCheckRunning());
        // Timers and the window may go away after the call returns, so both are polled for up to
        // 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(activeTimers(manager), 0, 10000);
        QCOMPARE(Application::activationPolicy(), ActivationPolicy::accessory);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
        QCOMPARE(onboardingWindowsOnScreenList(), 0);
        QVERIFY(analytics.waitForRequests(1));
        QCOMPARE(
            QJsonDocument::fromJson(analytics.requests().first().body).object().value("event").toString(),
            QStringLiteral("onboarding_completed"));
        // Both rows log the same four lines in this order, including the window close when there
        // was no window.
        QCOMPARE(ownLogLines(),
                 (QStringList{QStringLiteral("Info: appStateManager.markOnboardingAsCompleted"),
                              QStringLiteral("Info: appStateManager.closeOnboardingWindow"),
                              QStringLiteral("Info: appStateManager.stopPermissionCheck"),
                              QStringLiteral("Info: appStateManager.updateDockIconVisibility: false")}));

        // A later onboarding builds a new window.
        manager.startOnboarding();
        QVERIFY(manager.onboardingWindow());
        // A new start builds a new window: the old one is either deleted or different from the new
        // one.
        QVERIFY(manager.onboardingWindow() != window.data() || window.isNull());
    }

    void completionFromInsideTheWindow() {
        AppStateManager manager;
        QPushButton* finish = nullptr;
        manager.setOnboardingContentFactory([&finish](AppStateManager* owner) {
            finish = new QPushButton(QStringLiteral("Finish"));
            // The manager is the connection's context, so the click calls
            // markOnboardingAsCompleted on it.
            QObject::connect(finish, &QPushButton::clicked, owner,
                             &AppStateManager::markOnboardingAsCompleted);
            return finish;
        });
        manager.startOnboarding();
        QPointer<QWidget> window = manager.onboardingWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::mouseClick(finish, Qt::LeftButton);
        // Completion takes effect within the click, while the window's deletion is only polled for
        // afterwards.
        QVERIFY(!manager.isOnboardingRunning());
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
    }

    void recheckNoticesAPermissionGrantedMeanwhile() {
        // Rechecks every 100 ms; the database file appears only after onboarding starts, so the
        // combined flag can turn true only through a recheck.
        AppStateManager manager(shortRecheck, AppStateManager::notificationPermissionTimeout);
        QVERIFY(waitForLaunchCheck(manager));
        QVERIFY(!manager.hasAllRequiredPermissions());
        manager.startOnboarding();
        QVERIFY(createDatabaseFile());
        QSignalSpy all(&manager, &AppStateManager::hasAllRequiredPermissionsChanged);
        QVERIFY(all.wait(15000));
        QCOMPARE(all.first().first().toBool(), true);
        QCOMPARE(manager.diskAccessState(), DiskAccessState::hasDiskAccess());
        QVERIFY(ownLogLines().contains(QStringLiteral("Info: appStateManager.checkPermissions")));
    }

    void requestNotificationPermission_data() {
        QTest::addColumn<bool>("notificationService");
        QTest::newRow("service present") << true;
        QTest::newRow("no service") << false;
    }

    void requestNotificationPermission() {
        QFETCH(bool, notificationService);
        // The service is stopped before construction, so the launch check sees no notification
        // permission; the row decides whether it returns before the request.
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        QVERIFY(createDatabaseFile());
        AppStateManager manager(AppStateManager::permissionCheckInterval, shortNotificationTimeout);
        QVERIFY(waitForLaunchCheck(manager));
        QVERIFY(!manager.notificationState());
        if (notificationService)
            QVERIFY2(server_.start(), qPrintable(server_.lastError()));
        QSignalSpy all(&manager, &AppStateManager::hasAllRequiredPermissionsChanged);
        logs.mark();

        manager.requestNotificationPermission();

        // The request leads to an update whose first published combined flag equals whether the
        // service is present.
        QVERIFY(all.wait(15000));
        QCOMPARE(manager.notificationState(), notificationService);
        QCOMPARE(all.first().first().toBool(), notificationService);
        const QStringList lines = ownLogLines();
        QCOMPARE(lines.value(0), QStringLiteral("Info: appStateManager.requestNotificationPermission"));
        // The second log line is the request error exactly when no service is present.
        QCOMPARE(lines.value(1).startsWith(
                     QStringLiteral("Error: appStateManager.requestNotificationPermission.error: ")),
                 !notificationService);
        QVERIFY(lines.contains(QStringLiteral("Info: appStateManager.updatePermissionsStatus")));
    }

    void installBrowserExtensionOpensTheStorePage() {
        AppStateManager manager;
        test::UrlRecorder recorder;
        manager.installBrowserExtension();
        // The store URL comes from the build configuration; the open is polled for up to 30
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.urls(),
                                  QList<QUrl>{QUrl(QString::fromUtf8(build::extensionStoreURL))}, 30'000);
    }

    void requestFullDiskAccessOpensTheDatabaseFolder_data() {
        QTest::addColumn<bool>("database");
        QTest::addColumn<QString>("opener"); // what xdg-open does with the folder
        QTest::newRow("granted") << true << "opens it";
        QTest::newRow("missing") << false << "opens it";
        // xdg-open's status when no program takes the folder, or the one it started failed.
        QTest::newRow("no file manager") << true << "fails";
        QTest::newRow("no xdg-open") << true << "";
    }

    void requestFullDiskAccessOpensTheDatabaseFolder() {
        QFETCH(bool, database);
        QFETCH(QString, opener);
        if (database)
            QVERIFY(createDatabaseFile());
        AppStateManager manager;
        std::optional<test::UrlRecorder> recorder;
        if (!opener.isEmpty())
            recorder.emplace(opener == "fails" ? 4 : 0);
        // Without one, nothing on the search path: no xdg-open that could take the folder.
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        // An empty temporary folder as PATH leaves no opener to find. PATH is restored right after
        // the call, so only the lookup made during requestFullDiskAccess sees it.
        if (opener.isEmpty())
            qputenv("PATH", emptyPath.path().toLocal8Bit());
        logs.mark();
        manager.requestFullDiskAccess();
        qputenv("PATH", path);
        if (recorder) {
            const QString folder =
                database ? home_->libraryPath() + QStringLiteral("/Messages") : home_->path();
            QTRY_COMPARE_WITH_TIMEOUT(recorder->urls(), QList<QUrl>{QUrl::fromLocalFile(folder)}, 30'000);
            // Waiting for the openers to finish ensures that a failing opener's error line has
            // been logged before the lines are compared.
            QVERIFY(recorder->waitForOpenersToEnd());
        }

        QStringList expected{QStringLiteral("Info: appStateManager.requestFullDiskAccess: ") +
                             (database ? "true" : "false")};
        // The error line, naming the database path, is expected for the failing opener and the
        // missing xdg-open rows.
        if (opener != "opens it")
            expected << QStringLiteral(
                            "Error: appStateManager.requestFullDiskAccess.error: Failed to open the "
                            "folder for ") +
                            home_->databasePath();
        QCOMPARE(ownLogLines(), expected);
    }

    void resetRemovesTheKeysAndTerminates() {
        // Non-default values for four keys, so their removal and return to defaults can be seen.
        settings::libraryFolderBookmark.setValue("bookmark");
        settings::showNotifications.setValue(false);
        settings::enableBrowserIntegration.setValue(false);
        settings::useAIForParsing.setValue(true);
        AppStateManager manager;
        int terminations = 0;
        // The handler takes the place of termination and counts calls; exactly one is expected.
        Application::setTerminateHandler([&terminations] { ++terminations; });
        logs.mark();

        manager.resetStateAndQuit();

        QCOMPARE(terminations, 1);
        QCOMPARE(ownLogLines(), QStringList{QStringLiteral("Info: appStateManager.resetStateAndQuit")});
        // The store must no longer contain any of the four keys, and reading them gives the
        // defaults: showNotifications true, useAIForParsing false and no bookmark.
        const auto stored = SettingsStore::open();
        for (const char* key :
             {"libraryFolderBookmark", "showNotifications", "enableBrowserIntegration", "useAIForParsing"})
            QVERIFY2(!stored->contains(QString::fromLatin1(key)), key);
        QCOMPARE(settings::showNotifications.value(), true);
        QCOMPARE(settings::useAIForParsing.value(), false);
        QVERIFY(!settings::libraryFolderBookmark.value().has_value());
    }

private:
    // Creates an empty database file under the temporary home's Library/Messages; returns false if
    // either the folder or the file cannot be made.
    bool createDatabaseFile() {
        if (!QDir().mkpath(home_->libraryPath() + QStringLiteral("/Messages")))
            return false;
        QFile file(home_->databasePath());
        return file.open(QIODevice::WriteOnly);
    }

    std::unique_ptr<test::TemporaryHome> home_;
    TestNotificationServer server_;
};

// Runs the test object on a private message bus, on which TestNotificationServer offers the
// notification service.
PINLET_TEST_MAIN_WITH_PRIVATE_BUS(AppStateManagerTest)
#include "tst_appstatemanager.moc"
