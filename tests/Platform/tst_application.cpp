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
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <memory>
#include <unistd.h>

using namespace pinlet;

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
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
        QGuiApplication::setQuitOnLastWindowClosed(true);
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
        older.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &older, 10000);
        Application::activate();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &newer, 10000);
    }

    void terminateEndsTheEventLoop() {
        QSignalSpy requested(&Application::shared(), &Application::terminateRequested);
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        guard.start(30000);
        QTimer::singleShot(0, &loop, [] { Application::terminate(); });
        QCOMPARE(loop.exec(), 0);
        QCOMPARE(requested.count(), 1);
    }

    void terminateRunsTheHandlerInstead() {
        int calls = 0;
        Application::setTerminateHandler([&calls] { ++calls; });
        QSignalSpy requested(&Application::shared(), &Application::terminateRequested);
        Application::terminate();
        Application::setTerminateHandler({});
        QCOMPARE(calls, 1);
        QCOMPARE(requested.count(), 1);
    }

    void openURLHandsTheAddressToTheDesktop() {
        test::UrlRecorder recorder(QStringLiteral("https"));
        const QUrl page(QStringLiteral("https://example.org/store/page"));
        QVERIFY(DesktopLinks::openURL(page));
        QCOMPARE(recorder.urls(), QList<QUrl>{page});

        QVERIFY(!DesktopLinks::openURL(QUrl()));
        QVERIFY(!DesktopLinks::openURL(QUrl(QStringLiteral("no-scheme"))));
    }

    void fullDiskAccessSettingsOpenTheNearestExistingFolder() {
        test::TemporaryHome home;
        test::UrlRecorder recorder(QStringLiteral("file"));
        QVERIFY(DesktopLinks::openFullDiskAccessSettings(home.databasePath()));
        QVERIFY(QDir().mkpath(home.libraryPath() + QStringLiteral("/Messages")));
        QVERIFY(DesktopLinks::openFullDiskAccessSettings(home.databasePath()));
        QCOMPARE(recorder.urls(),
                 (QList<QUrl>{QUrl::fromLocalFile(home.path()),
                              QUrl::fromLocalFile(home.libraryPath() + QStringLiteral("/Messages"))}));
    }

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
        if (geteuid() != 0) {
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
            QVERIFY(!DiskAccessProbe::fullDiskAccessGranted(path));
        }
    }
};

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
