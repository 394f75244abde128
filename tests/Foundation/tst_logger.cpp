#include "Foundation/Logger.h"
#include "OutputCapture.h"

#include "pinlet/BuildConfig.h"

#include <QTest>

#include <thread>

using namespace pinlet;

class LoggerTest : public QObject {
    Q_OBJECT
private slots:
    void composesEachSpecifier_data();
    void composesEachSpecifier();
    void privateValuesStayInTheProcess();
    void debugLinesAreNotWrittenOut();
    void appLoggerUsesBundleIdentifier();
    void storeIsBoundedAndOrdered();
    void concurrentAppendsAndSnapshots();
};

void LoggerTest::composesEachSpecifier_data() {
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("redacted");
    QTest::addColumn<QString>("wantFull");
    QTest::addColumn<QString>("wantRedacted");
    auto row = [](const char* name, const ComposedLogLine& line, const char* wantFull,
                  const char* wantRedacted) {
        QTest::newRow(name) << QString::fromStdString(line.full) << QString::fromStdString(line.redacted)
                            << QString(wantFull) << QString(wantRedacted);
    };
    row("text", composeLogLine("otpParser.parseMessage: Google OTP found: %s", {"G-AB12C"}),
        "otpParser.parseMessage: Google OTP found: G-AB12C",
        "otpParser.parseMessage: Google OTP found: <private>");
    row("error", composeLogLine("messageManager.syncMessages.error: %@", {LogArg::error("disk I/O error")}),
        "messageManager.syncMessages.error: disk I/O error", "messageManager.syncMessages.error: <private>");
    row("integer",
        composeLogLine("messageManager.loadMessagesAfterDate: Successfully loaded %ld messages",
                       {std::int64_t{42}}),
        "messageManager.loadMessagesAfterDate: Successfully loaded 42 messages",
        "messageManager.loadMessagesAfterDate: Successfully loaded 42 messages");
    row("bool",
        composeLogLine("appDelegate.applicationDidFinishLaunching: permission.monitor: %{bool}d", {true}),
        "appDelegate.applicationDidFinishLaunching: permission.monitor: true",
        "appDelegate.applicationDidFinishLaunching: permission.monitor: true");
    row("two texts",
        composeLogLine("otpParser.parseMessage: Standard regex match. Service: %s, Code: %s",
                       {"google", "123456"}),
        "otpParser.parseMessage: Standard regex match. Service: google, Code: 123456",
        "otpParser.parseMessage: Standard regex match. Service: <private>, Code: <private>");
    row("missing value", composeLogLine("a: %s and %s", {"one"}), "a: one and %s", "a: <private> and %s");
    row("lone percent", composeLogLine("100% sure: %ld", {7}), "100% sure: 7", "100% sure: 7");
}

void LoggerTest::composesEachSpecifier() {
    QFETCH(QString, full);
    QFETCH(QString, redacted);
    QFETCH(QString, wantFull);
    QFETCH(QString, wantRedacted);
    QCOMPARE(full, wantFull);
    QCOMPARE(redacted, wantRedacted);
}

void LoggerTest::privateValuesStayInTheProcess() {
    LogStore store;
    Logger logger("test.subsystem", "core", store);
    test::OutputCapture capture(STDERR_FILENO);
    logger.info("notificationManager.showNotification.messageID: %s", {"GUID-SECRET-1"});
    logger.error("browserManager.startServer.error: Failed to start server - %s", {"Address in use"});
    logger.info("appStateManager.updateDockIconVisibility: %{bool}d", {false});
    const auto written = capture.take();

    QVERIFY(!written.contains("GUID-SECRET-1"));
    QVERIFY(!written.contains("Address in use"));
    QVERIFY(written.contains("notificationManager.showNotification.messageID: <private>"));
    QVERIFY(written.contains("Failed to start server - <private>"));
    QVERIFY(written.contains("appStateManager.updateDockIconVisibility: false"));
    QCOMPARE(written.count('\n'), 3);

    const auto entries = store.entriesSince({});
    QCOMPARE(entries.size(), std::size_t(3));
    QCOMPARE(entries[0].message,
             std::string("notificationManager.showNotification.messageID: GUID-SECRET-1"));
    QCOMPARE(entries[0].level, LogLevel::info);
    QCOMPARE(entries[1].level, LogLevel::error);
    QCOMPARE(entries[0].subsystem, std::string("test.subsystem"));
    QCOMPARE(entries[0].category, std::string("core"));
}

void LoggerTest::debugLinesAreNotWrittenOut() {
    LogStore store;
    Logger logger("test.subsystem", "core", store);
    test::OutputCapture capture(STDERR_FILENO);
    logger.debug("otpParser.parseMessage: Parsing message: %s", {"your code is 123456"});
    QVERIFY(capture.take().isEmpty());
    QCOMPARE(store.size(), std::size_t(1));
    QCOMPARE(store.entriesSince({})[0].level, LogLevel::debug);
}

void LoggerTest::appLoggerUsesBundleIdentifier() {
    QCOMPARE(loggerSubsystem(), std::string(build::bundleIdentifier));
    QCOMPARE(appLogger().subsystem(), std::string("pinlet.mac"));
    QCOMPARE(appLogger().category(), std::string("core"));
    QCOMPARE(&appLogger(), &appLogger());
}

void LoggerTest::storeIsBoundedAndOrdered() {
    LogStore store;
    const auto now = std::chrono::system_clock::now();
    store.append({now - std::chrono::hours(3), LogLevel::info, "s", "c", "too old"});
    store.append({now - std::chrono::minutes(59), LogLevel::info, "s", "c", "within the hour"});
    store.append({now, LogLevel::error, "s", "c", "now"});
    // The oldest entry fell out of the retention window when newer ones arrived.
    QCOMPARE(store.size(), std::size_t(2));
    const auto lastHour = store.entriesSince(now - std::chrono::hours(1));
    QCOMPARE(lastHour.size(), std::size_t(2));
    QCOMPARE(lastHour.front().message, std::string("within the hour"));
    QCOMPARE(store.entriesSince(now - std::chrono::seconds(1)).size(), std::size_t(1));
}

void LoggerTest::concurrentAppendsAndSnapshots() {
    LogStore store;
    Logger logger("test.subsystem", "core", store);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&logger] {
            for (int i = 0; i < 2000; ++i)
                logger.debug("worker line %ld", {i});
        });
    }
    std::size_t seen = 0;
    for (int i = 0; i < 100; ++i)
        seen = std::max(seen, store.entriesSince({}).size());
    for (auto& writer : writers)
        writer.join();
    QCOMPARE(store.size(), std::size_t(8000));
    QVERIFY(seen <= 8000);
}

QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
