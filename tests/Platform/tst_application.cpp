/*
 * Checks the application object and the desktop helpers: how windows are listed, how the
 * activation policy and activation behave, how terminate works with and without a handler, how
 * addresses and folders are handed to the desktop's opener, and the full-disk-access probe. Cases
 * that hand something to the opener observe it through a UrlRecorder, which records what the
 * opener received and can make it end with a given status. Folder paths come from a TemporaryHome.
 * Every wait on another process is bounded by waitLimit.
 */
#include "Platform/Application.h"
#include "Platform/DesktopLinks.h"
#include "Platform/DiskAccessProbe.h"
#include "TemporaryHome.h"
#include "UrlRecorder.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <memory>
#include <unistd.h>

using namespace pinlet;

namespace {

// For what another process does: the desktop's opener recording an address, or ending.
constexpr int waitLimit = 30'000;

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    // The second window is shown before the first and then hidden again, so neither the showing
    // order nor visibility can account for the order that the final comparison expects.
    void windowsAreListedOldestFirstWithTheirTitles() {
        auto first = std::make_unique<QWidget>();
        first->setWindowTitle(QStringLiteral("Pinlet"));
        auto neverShown = std::make_unique<QWidget>();
        neverShown->setWindowTitle(QStringLiteral("Never shown"));
        auto second = std::make_unique<QWidget>();
        second->setWindowTitle(QStringLiteral("Welcome to Pinlet"));
        second->show();
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        // The second window is hidden only after both are exposed, so each has had its platform
        // window created.
        second->hide();

        QStringList titles;
        for (QWidget* window : Application::windows())
            titles << window->windowTitle();
        // Creation order of the platform windows, hidden ones included, never-shown ones left out.
        QCOMPARE(titles, (QStringList{QStringLiteral("Welcome to Pinlet"), QStringLiteral("Pinlet")}));
    }

    void activationPolicyKeepsTheApplicationRunningWithoutWindows_data() {
        QTest::addColumn<ActivationPolicy>("policy");
        QTest::newRow("regular") << ActivationPolicy::regular;
        QTest::newRow("accessory") << ActivationPolicy::accessory;
    }

    void activationPolicyKeepsTheApplicationRunningWithoutWindows() {
        QFETCH(ActivationPolicy, policy);
        // Quitting is switched on first, so the later check proves that setActivationPolicy turned
        // it off rather than finding it off already.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        // The spy must exist before the change, or the signal would be missed.
        QSignalSpy changed(&Application::shared(), &Application::activationPolicyChanged);
        Application::setActivationPolicy(policy);
        QCOMPARE(Application::activationPolicy(), policy);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());

        // Closing the last window does not end the event loop.
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QEventLoop loop;
        // Both zero-delay timers fire in the order they were started, so the close runs before the
        // exit. Had the close quit the application, the loop would not end with 7.
        QTimer::singleShot(0, &window, &QWidget::close);
        QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
        QCOMPARE(loop.exec(), 7);
    }

    void activateRaisesTheNewestVisibleWindow() {
        QWidget older;
        older.setWindowTitle(QStringLiteral("older"));
        older.show();
        QWidget newer;
        newer.setWindowTitle(QStringLiteral("newer"));
        newer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&newer));
        // The older window is activated first so that activate() must change which window is
        // active. The long timeouts leave room for the window manager.
        older.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &older, 10000);
        Application::activate();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &newer, 10000);
    }

    void terminateEndsTheEventLoop() {
        QSignalSpy requested(&Application::shared(), &Application::terminateRequested);
        QEventLoop loop;
        // After 30 s the guard ends the loop with 1, so a terminate that never ends the loop fails
        // the comparison instead of hanging the run.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        guard.start(30000);
        // terminate is called from inside the running loop, so an exit code of 0 can only come
        // from terminate ending that loop.
        QTimer::singleShot(0, &loop, [] { Application::terminate(); });
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(requested.count(), 1);
    }

    // With a handler installed, terminate calls it once and still emits terminateRequested. No
    // event loop runs here.
    void terminateRunsTheHandlerInstead() {
        int calls = 0;
        Application::setTerminateHandler([&calls] { ++calls; });
        QSignalSpy requested(&Application::shared(), &Application::terminateRequested);
        Application::terminate();
        // The handler is cleared before the checks, because a failing check returns at once and
        // would leave a handler that refers to the gone local calls.
        Application::setTerminateHandler({});
        QCOMPARE(calls, 1);
        QCOMPARE(requested.count(), 1);
    }

    void openURLHandsTheAddressToTheDesktop() {
        test::UrlRecorder recorder;
        // The escaped space and the query make the exact comparison show that the address reached
        // the opener unchanged.
        const QUrl page(QStringLiteral("https://example.org/store/page?q=a%20b"));
        QVERIFY(DesktopLinks::openURL(page));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.urls(), QList<QUrl>{page}, waitLimit);

        // An empty address and one without a scheme are refused with false.
        QVERIFY(!DesktopLinks::openURL(QUrl()));
        QVERIFY(!DesktopLinks::openURL(QUrl(QStringLiteral("no-scheme"))));
    }

    void fullDiskAccessSettingsOpenTheNearestExistingFolder() {
        test::TemporaryHome home;
        test::UrlRecorder recorder;
        // Nothing exists under the home yet, so the first address opened is the home folder
        // itself, as the expected list shows.
        QVERIFY(DesktopLinks::openFullDiskAccessSettings(home.databasePath()));
        // The test waits for the first address before creating Messages, so the first call cannot
        // have seen that folder.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.urls().size(), 1, waitLimit);
        QVERIFY(QDir().mkpath(home.libraryPath() + QStringLiteral("/Messages")));
        QVERIFY(DesktopLinks::openFullDiskAccessSettings(home.databasePath()));
        QTRY_COMPARE_WITH_TIMEOUT(
            recorder.urls(),
            (QList<QUrl>{QUrl::fromLocalFile(home.path()),
                         QUrl::fromLocalFile(home.libraryPath() + QStringLiteral("/Messages"))}),
            waitLimit);
    }

    // The opener runs on its own; how it ends reaches the caller later, on its thread.
    void openerThatFailsIsReported_data() {
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("opened") << 0;
        QTest::newRow("no application for the address") << 3;
        QTest::newRow("the action failed") << 4;
    }

    // Each row makes the opener end with its status. openURL returns true once the opener has
    // started, and the failure callback should run only later, once for any non-zero status.
    void openerThatFailsIsReported() {
        QFETCH(int, exitStatus);
        test::UrlRecorder recorder(exitStatus);
        int failures = 0;
        QVERIFY(
            DesktopLinks::openURL(QUrl(QStringLiteral("https://example.org/")), [&failures] { ++failures; }));
        // No failure is reported during the call itself.
        QCOMPARE(failures, 0);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.urls().size(), 1, waitLimit);
        // The test waits for every opener to end before counting, so the callback has had its
        // chance to run for statuses 3 and 4.
        QVERIFY(recorder.waitForOpenersToEnd());
        QCOMPARE(failures, exitStatus == 0 ? 0 : 1);
    }

    // The fake xdg-open is executable, so it is found on the search path and openURL reports a
    // start. Its interpreter is missing, so the run fails and the callback comes later.
    void openerThatCannotStartIsReported() {
        QTemporaryDir path;
        QFile opener(path.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/nonexistent/interpreter\n");
        opener.close();
        // Owner read, write and execute permissions let the search path take the file as a
        // program.
        QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(path.path()));
        int failures = 0;
        const bool started =
            DesktopLinks::openURL(QUrl(QStringLiteral("https://example.org/")), [&failures] { ++failures; });
        // PATH is restored before any check, because a failing check returns early and later cases
        // need the real search path.
        qputenv("PATH", oldPath);
        QVERIFY(started);
        QTRY_COMPARE_WITH_TIMEOUT(failures, 1, waitLimit);

        // Without an opener on the search path, nothing starts and the answer comes at once.
        QTemporaryDir empty;
        // An empty folder as the whole search path leaves no opener to find.
        qputenv("PATH", QFile::encodeName(empty.path()));
        const bool startedWithout = DesktopLinks::openURL(QUrl(QStringLiteral("https://example.org/")));
        qputenv("PATH", oldPath);
        QVERIFY(!startedWithout);
    }

    // The probe is tried on a missing path, on a folder, on a file beginning with the SQLite
    // header and then on that same file made unreadable. Only the readable file counts as access.
    void fullDiskAccessProbe() {
        test::TemporaryHome home;
        const QString path = home.databasePath();
        QVERIFY(!DiskAccessProbe::fullDiskAccessGranted(path));
        QVERIFY(QDir().mkpath(path));
        QVERIFY2(!DiskAccessProbe::fullDiskAccessGranted(path), "a folder is not the database");
        QVERIFY(QDir().rmdir(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("SQLite format 3");
        file.close();
        QVERIFY(DiskAccessProbe::fullDiskAccessGranted(path));
        // Root reads files whatever their permission bits, so the unreadable case is checked only
        // for other users.
        if (geteuid() != 0) {
            // Leaving only write permission for the owner takes away read.
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
            QVERIFY(!DiskAccessProbe::fullDiskAccessGranted(path));
        }
    }
};

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
