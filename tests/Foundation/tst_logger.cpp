/*
 * Tests the logging layer. composeLogLine turns a format and its arguments into a full text and a
 * redacted text. Logger stores the full text in a LogStore and writes the redacted text to
 * standard error when the Qt logging category for its subsystem, category and level is enabled.
 * RepeatLimiter and StandardErrorLog hold back floods of one line on standard error, while
 * LogStore keeps a time-bounded, size-bounded window and folds floods into repeat counts. cleanup
 * clears the filter rules after each case, so no case's rules leak into the next.
 */
#include "Foundation/Logger.h"
#include "Foundation/RepeatLimiter.h"
#include "Foundation/StandardErrorLog.h"
#include "OutputCapture.h"

#include "pinlet/BuildConfig.h"

#include <QLoggingCategory>
#include <QTest>

#include <array>
#include <malloc.h>
#include <memory>
#include <thread>

using namespace pinlet;

class LoggerTest : public QObject {
    Q_OBJECT
private slots:
    void composesEachSpecifier_data();
    void composesEachSpecifier();
    void init();
    void cleanup();
    void privateValuesStayInTheProcess();
    void debugLinesAreNotWrittenOut();
    void standardErrorGetsWhatTheLoggingRulesEnable_data();
    void standardErrorGetsWhatTheLoggingRulesEnable();
    void appLoggerUsesBundleIdentifier();
    void storeIsBoundedAndOrdered();
    void storeHoldsOneHourOfAnIdleProcessCompactly();
    void storeCapsABurstOfLargeEntries();
    void concurrentAppendsAndSnapshots();
    void repeatsPassABurstThenAreCounted_data();
    void repeatsPassABurstThenAreCounted();
    void standardErrorRateLimitsAFloodOfOneLine();
    void standardErrorSaysHowManyRepeatsItSuppressed();
    void aFloodOfOneEntryKeepsEarlierEntriesInTheStore();
};

void LoggerTest::init() {
    // The cases set the rules through the API; rules from the environment would override them.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QSKIP("QT_LOGGING_RULES is set");
}

void LoggerTest::cleanup() {
    // An empty rule string puts the categories back to their default levels.
    QLoggingCategory::setFilterRules(QString());
}

void LoggerTest::composesEachSpecifier_data() {
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("redacted");
    QTest::addColumn<QString>("wantFull");
    QTest::addColumn<QString>("wantRedacted");
    // Each row is composed while the table is built, and the row keeps both texts as strings.
    auto row = [](const char* name, const ComposedLogLine& line, const char* wantFull,
                  const char* wantRedacted) {
        QTest::newRow(name) << QString::fromStdString(line.full) << QString::fromStdString(line.redacted)
                            << QString(wantFull) << QString(wantRedacted);
    };
    // Text arguments given with %s appear only in the full text.
    row("text", composeLogLine("otpParser.parseMessage: Google OTP found: %s", {"G-AB12C"}),
        "otpParser.parseMessage: Google OTP found: G-AB12C",
        "otpParser.parseMessage: Google OTP found: <private>");
    // An error given with %@ is redacted like text.
    row("error", composeLogLine("messageManager.syncMessages.error: %@", {LogArg::error("disk I/O error")}),
        "messageManager.syncMessages.error: disk I/O error", "messageManager.syncMessages.error: <private>");
    // Integers given with %ld are shown in both texts.
    row("integer",
        composeLogLine("messageManager.loadMessagesAfterDate: Successfully loaded %ld messages",
                       {std::int64_t{42}}),
        "messageManager.loadMessagesAfterDate: Successfully loaded 42 messages",
        "messageManager.loadMessagesAfterDate: Successfully loaded 42 messages");
    // %{bool}d prints true or false in both texts.
    row("bool",
        composeLogLine("appDelegate.applicationDidFinishLaunching: permission.monitor: %{bool}d", {true}),
        "appDelegate.applicationDidFinishLaunching: permission.monitor: true",
        "appDelegate.applicationDidFinishLaunching: permission.monitor: true");
    row("two texts",
        composeLogLine("otpParser.parseMessage: Standard regex match. Service: %s, Code: %s",
                       {"google", "123456"}),
        "otpParser.parseMessage: Standard regex match. Service: google, Code: 123456",
        "otpParser.parseMessage: Standard regex match. Service: <private>, Code: <private>");
    // A specifier with no argument left stays literal in both texts.
    row("missing value", composeLogLine("a: %s and %s", {"one"}), "a: one and %s", "a: <private> and %s");
    // A percent sign that starts no known specifier is kept as it is, and the later %ld still
    // takes the 7.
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
    // Info is enabled for this case, so all three lines reach standard error.
    QLoggingCategory::setFilterRules(QStringLiteral("test.subsystem.core.info=true"));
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
    // One line per call, and nothing else is written.
    QCOMPARE(written.count('\n'), 3);

    // A default-constructed time point asks for every entry held.
    const auto entries = store.entriesSince({});
    QCOMPARE(entries.size(), std::size_t(3));
    // The store keeps the unredacted text, level, subsystem and category.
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
    // Under the default rules debug is not written, yet it is still stored.
    QVERIFY(capture.take().isEmpty());
    QCOMPARE(store.size(), std::size_t(1));
    QCOMPARE(store.entriesSince({})[0].level, LogLevel::debug);
}

void LoggerTest::standardErrorGetsWhatTheLoggingRulesEnable_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("written");
    // The levels travel through the data table as ints.
    const int debug = int(LogLevel::debug), info = int(LogLevel::info), error = int(LogLevel::error);
    // By default only errors leave the process, as on the original platform.
    QTest::newRow("default: debug") << QString() << debug << false;
    QTest::newRow("default: info") << QString() << info << false;
    QTest::newRow("default: error") << QString() << error << true;
    QTest::newRow("info on: info") << "test.*.info=true" << info << true;
    QTest::newRow("info on: debug") << "test.*.info=true" << debug << false;
    QTest::newRow("debug on: debug") << "test.subsystem.core.debug=true" << debug << true;
    QTest::newRow("another category on: info") << "other.*.info=true" << info << false;
    // Error-level lines follow the category's critical rule, so turning critical off silences
    // them.
    QTest::newRow("errors off: error") << "test.*.critical=false" << error << false;
}

void LoggerTest::standardErrorGetsWhatTheLoggingRulesEnable() {
    QFETCH(QString, rules);
    QFETCH(int, level);
    QFETCH(bool, written);
    LogStore store;
    Logger logger("test.subsystem", "core", store);
    QLoggingCategory::setFilterRules(rules);
    test::OutputCapture capture(STDERR_FILENO);
    logger.log(LogLevel(level), "messageManager.syncMessages.error: %@", {LogArg::error("SECRET disk I/O")});
    const auto lines = capture.take();

    // Exactly one redacted line when enabled, none otherwise.
    QCOMPARE(lines.count("messageManager.syncMessages.error: <private>\n"), written ? 1 : 0);
    QVERIFY(!lines.contains("SECRET"));
    // The Logs tab sees every level, whatever reaches standard error.
    const auto entries = store.entriesSince({});
    QCOMPARE(entries.size(), std::size_t(1));
    QCOMPARE(entries[0].level, LogLevel(level));
    QCOMPARE(entries[0].message, std::string("messageManager.syncMessages.error: SECRET disk I/O"));
}

void LoggerTest::appLoggerUsesBundleIdentifier() {
    // The subsystem is the build's bundle identifier, here pinlet.mac.
    QCOMPARE(loggerSubsystem(), std::string(build::bundleIdentifier));
    QCOMPARE(appLogger().subsystem(), std::string("pinlet.mac"));
    QCOMPARE(appLogger().category(), std::string("core"));
    // The same instance is returned on each call.
    QCOMPARE(&appLogger(), &appLogger());
    // The category that QT_LOGGING_RULES="pinlet.*.info=true" turns on.
    QCOMPARE(QByteArray(appLogger().loggingCategory().categoryName()), QByteArray("pinlet.mac.core"));
    QVERIFY(!appLogger().loggingCategory().isInfoEnabled());
    QLoggingCategory::setFilterRules(QStringLiteral("pinlet.*.info=true"));
    QVERIFY(appLogger().loggingCategory().isInfoEnabled());
    // Enabling info does not enable debug.
    QVERIFY(!appLogger().loggingCategory().isDebugEnabled());
}

void LoggerTest::storeIsBoundedAndOrdered() {
    LogStore store;
    const auto now = std::chrono::system_clock::now();
    store.append({now - std::chrono::hours(3), LogLevel::info, "s", "c", "too old"});
    store.append({now - std::chrono::minutes(59), LogLevel::info, "s", "c", "within the hour"});
    store.append({now, LogLevel::error, "s", "c", "now"});
    // The oldest entry fell out of the retention window when newer ones arrived.
    QCOMPARE(store.size(), std::size_t(2));
    // Both remaining entries fall within the last hour.
    const auto lastHour = store.entriesSince(now - std::chrono::hours(1));
    QCOMPARE(lastHour.size(), std::size_t(2));
    QCOMPARE(lastHour.front().message, std::string("within the hour"));
    // Only the entry at now is within the last second.
    QCOMPARE(store.entriesSince(now - std::chrono::seconds(1)).size(), std::size_t(1));
}

void LoggerTest::storeHoldsOneHourOfAnIdleProcessCompactly() {
    // Two hours of an idle application: six lines a second, as every quiet sync logs them.
    const std::array<std::string, 6> tick{
        "messageManager.syncMessages",
        "messageManager.loadMessagesAfterDate: Attempting to load messages after 2024-05-01 12:00:00 +0000",
        "messageManager.performDatabaseOperation",
        "messageManager.performDatabaseOperation.success",
        "messageManager.loadMessagesAfterDate: Executing query",
        "messageManager.loadMessagesAfterDate: Successfully loaded 300 messages",
    };
    // uordblks is the heap in use, so the difference measures what the store holds, plus anything
    // else allocated meanwhile.
    const auto heapBefore = mallinfo2().uordblks;
    auto store = std::make_unique<LogStore>();
    // Starting two hours back makes the first hour fall out of retention as the later entries
    // arrive.
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(2);
    std::size_t textBytes = 0;
    for (int second = 0; second < 7200; ++second) {
        for (std::size_t line = 0; line < tick.size(); ++line) {
            // Each line of a tick is a millisecond later, so the six entries of a second have
            // distinct, ordered dates.
            const auto date = start + std::chrono::seconds(second) + std::chrono::milliseconds(line);
            store->append(
                {date, line == 4 ? LogLevel::debug : LogLevel::info, "pinlet.mac", "core", tick[line]});
            // Only the second hour's text is counted, as that is about what the store keeps.
            if (second >= 3600)
                textBytes += tick[line].size();
        }
    }
    const auto heapHeld = mallinfo2().uordblks - heapBefore;

    // The last hour, as the Logs tab reads it, and nothing older.
    const auto newest = start + std::chrono::seconds(7199) + std::chrono::milliseconds(5);
    const auto kept = store->entriesSince({});
    // One extra second of lines is allowed at the edge of the retention window.
    QVERIFY2(kept.size() <= 3601 * tick.size(), qPrintable(QString::number(kept.size())));
    QVERIFY(kept.size() >= 3600 * tick.size());
    QVERIFY(kept.front().date >= newest - LogStore::retention);
    QCOMPARE(kept.back().message, tick.back());
    QCOMPARE(kept.back().subsystem, std::string("pinlet.mac"));
    QCOMPARE(kept.back().category, std::string("core"));
    // Asking for the last hour from the newest entry returns everything kept.
    QCOMPARE(store->entriesSince(newest - std::chrono::seconds(3600)).size(), kept.size());
    // Little more than the messages themselves: no copy of the subsystem and category per entry,
    // no allocation per message.
    const double perEntry = double(heapHeld) / double(kept.size());
    const double textPerEntry = double(textBytes) / double(kept.size());
    // At most 32 bytes of overhead per entry beyond its text.
    QVERIFY2(
        perEntry < textPerEntry + 32,
        qPrintable(QStringLiteral("%1 bytes held per entry for %2 of text").arg(perEntry).arg(textPerEntry)));
    // The store's own accounting must not exceed the heap it was measured to hold.
    QVERIFY(store->memoryUsage() <= std::size_t(heapHeld));
}

void LoggerTest::storeCapsABurstOfLargeEntries() {
    LogStore store;
    const std::string large(1024 * 1024, 'x');
    const auto now = std::chrono::system_clock::now();
    // Sixteen more one-MiB entries than the byte cap can hold.
    const int burst = int(LogStore::maximumBytes / large.size()) + 16;
    for (int i = 0; i < burst; ++i)
        store.append({now, LogLevel::debug, "s", "c", std::to_string(i) + large});
    // The cap may be overshot by at most two large entries.
    QVERIFY(store.memoryUsage() <= LogStore::maximumBytes + 2 * large.size());
    const auto kept = store.entriesSince({});
    QVERIFY(kept.size() < std::size_t(burst));
    // The newest entry is always kept.
    QVERIFY(kept.back().message.starts_with(std::to_string(burst - 1) + "x"));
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
    // Snapshots taken while the four writers append 2000 lines each, 8000 in all.
    for (int i = 0; i < 100; ++i)
        seen = std::max(seen, store.entriesSince({}).size());
    for (auto& writer : writers)
        writer.join();
    QCOMPARE(store.size(), std::size_t(8000));
    QVERIFY(seen <= 8000);
}

void LoggerTest::repeatsPassABurstThenAreCounted_data() {
    // Occurrences as "<line>@<second>"; for each, P when it passes and R when it is counted as a
    // repeat; and the counts reported for intervals that ended, as "<line>:<repeats>".
    QTest::addColumn<QStringList>("occurrences");
    QTest::addColumn<QString>("verdicts");
    QTest::addColumn<QStringList>("ended");
    // With a burst of 3, a@0 to a@2 pass and a@3 and a@4 are counted.
    QTest::newRow("a burst passes, the rest are counted")
        << QStringList{"a@0", "a@1", "a@2", "a@3", "a@4"} << "PPPRR" << QStringList{};
    QTest::newRow("distinct lines all pass")
        << QStringList{"a@0", "b@0", "c@0", "d@0", "e@0", "a@0"} << "PPPPPP" << QStringList{};
    // a@130 is past the 60 s interval that began at 0, so it passes and a's count of 2 is
    // reported.
    QTest::newRow("a new burst after a quiet interval")
        << QStringList{"a@0", "a@1", "a@2", "a@3", "a@4", "a@130", "a@131"} << "PPPRRPP"
        << QStringList{"a:2"};
    // The look at b@61 ends a's interval that began at 0 and reports its one repeat.
    QTest::newRow("an interval's count is reported at the next look, whatever the line")
        << QStringList{"a@0", "a@0", "a@0", "a@0", "b@61"} << "PPPRP" << QStringList{"a:1"};
    QStringList everyFiveSeconds;
    for (int second = 0; second < 180; second += 5)
        everyFiveSeconds << QStringLiteral("a@%1").arg(second);
    // Passes at 0, 5 and 10 s; 15 to 55 s are nine repeats, reported when 60 s ends the interval;
    // 60 to 115 s are twelve, reported at 120 s; 120 to 175 s are never reported, as nothing looks
    // later.
    QTest::newRow("a line still flooding gets no new burst")
        << everyFiveSeconds << "PPP" + QString(33, QLatin1Char('R')) << QStringList{"a:9", "a:12"};
    QTest::newRow("a flood that stopped starts afresh")
        << QStringList{"a@0", "a@1", "a@2", "a@3", "a@4", "a@200", "a@201"} << "PPPRRPP"
        << QStringList{"a:2"};
    // a@40 comes before the interval's start at 100, so it ends the interval, reports 1 and
    // passes.
    QTest::newRow("a clock set back ends the interval")
        << QStringList{"a@100", "a@100", "a@100", "a@100", "a@40"} << "PPPRP" << QStringList{"a:1"};
}

void LoggerTest::repeatsPassABurstThenAreCounted() {
    QFETCH(QStringList, occurrences);
    QFETCH(QString, verdicts);
    QFETCH(QStringList, ended);
    // Three passes per line, then repeats counted over 60 s intervals.
    RepeatLimiter limiter(3, std::chrono::seconds(60));
    const RepeatLimiter::TimePoint start = std::chrono::system_clock::now();
    QString seen;
    QStringList reported;
    for (const QString& occurrence : occurrences) {
        const std::string line = occurrence.section('@', 0, 0).toStdString();
        const auto at = start + std::chrono::seconds(occurrence.section('@', 1).toInt());
        seen += limiter.check(std::hash<std::string>{}(line), at, 0, line).isRepeat ? 'R' : 'P';
        // Intervals that have ended are drained after every check, so each count is reported once,
        // at the occurrence that ended it.
        for (const auto& repeats : limiter.takeEnded())
            reported << QStringLiteral("%1:%2").arg(QString::fromStdString(repeats.text)).arg(repeats.count);
    }
    QCOMPARE(seen, verdicts);
    QCOMPARE(reported, ended);
}

// A peer refused for its Origin, over and over: standard error gets the refusal a few times, and
// every other line as it comes.
void LoggerTest::standardErrorRateLimitsAFloodOfOneLine() {
    LogStore store;
    StandardErrorLog errorLog;
    Logger logger("test.subsystem", "core", store, errorLog);
    test::OutputCapture capture(STDERR_FILENO);
    for (int i = 0; i < 200; ++i) {
        logger.info("browserManager.webSocketDidConnect");
        logger.error(
            "browserManager.webSocketDidConnect.error: Connection rejected - not from chrome extension");
        if (i == 100)
            logger.error("appStateManager.checkDiskAccess.error: Database not found");
    }
    const auto written = capture.take();
    QCOMPARE(
        written.count("] Error: browserManager.webSocketDidConnect.error: Connection rejected - not from "
                      "chrome extension\n"),
        qsizetype(StandardErrorLog::burst));
    QCOMPARE(written.count("] Error: appStateManager.checkDiskAccess.error: Database not found\n"), 1);
    // Info lines are not written under the default rules, so standard error holds only the burst
    // of refusals and the one other error.
    QCOMPARE(written.count('\n'), qsizetype(StandardErrorLog::burst) + 1);
}

void LoggerTest::standardErrorSaysHowManyRepeatsItSuppressed() {
    StandardErrorLog errorLog;
    const std::string line =
        "test.subsystem[core] Error: appStateManager.checkDiskAccess.error: Database not found";
    const auto start = std::chrono::system_clock::now();
    test::OutputCapture capture(STDERR_FILENO);
    // Every 5 seconds for three minutes, as the onboarding checks for the database.
    for (int second = 0; second < 180; second += 5)
        errorLog.write(start + std::chrono::seconds(second), line);
    // Three lines pass; the write at 60 s closes the first interval and carries its 9 repeats (15
    // to 55 s), and the write at 120 s carries 12 (60 to 115 s).
    QList<QByteArray> lines = capture.takeLines();
    // Drops the empty piece after the final newline.
    lines.removeAll(QByteArray());
    QCOMPARE(lines.size(), 5);
    for (const QByteArray& written : lines.mid(0, 3))
        QVERIFY2(written.endsWith(" " + line), written.constData());
    QVERIFY2(lines[3].endsWith(" " + line + " (suppressed 9 repeats)"), lines[3].constData());
    QVERIFY2(lines[4].endsWith(" " + line + " (suppressed 12 repeats)"), lines[4].constData());
}

// A flood of a refused peer's three lines neither pushes out what was logged before it nor fills
// the store: a few of each are kept, and the rest are counted on the last of them.
void LoggerTest::aFloodOfOneEntryKeepsEarlierEntriesInTheStore() {
    LogStore store;
    // Five minutes back keeps the whole run inside the retention window.
    const auto start = std::chrono::system_clock::now() - std::chrono::minutes(5);
    store.append({start, LogLevel::error, "pinlet.mac", "core", "appDelegate.test.error: logged at start"});
    const std::array<std::pair<LogLevel, std::string>, 3> refusal{{
        {LogLevel::info, "browserManager.webSocketDidConnect"},
        {LogLevel::error,
         "browserManager.webSocketDidConnect.error: Connection rejected - not from chrome extension"},
        {LogLevel::info, "browserManager.webSocketDidDisconnect: Client Unknown disconnected"},
    }};
    // 5,000 refusals a second for 30 seconds.
    constexpr int refusals = 150'000;
    const auto floodStart = start + std::chrono::seconds(1);
    // The date of the last refusal.
    const auto floodEnd = floodStart + std::chrono::microseconds(200) * (refusals - 1);
    for (int i = 0; i < refusals; ++i) {
        // 200 µs apart is 5,000 a second.
        const auto date = floodStart + std::chrono::microseconds(200) * i;
        for (const auto& [level, message] : refusal)
            store.append({date, level, "pinlet.mac", "core", message});
    }
    store.append(
        {floodEnd + std::chrono::seconds(1), LogLevel::info, "pinlet.mac", "core", "after the flood"});

    const auto kept = store.entriesSince({});
    QCOMPARE(kept.front().message, std::string("appDelegate.test.error: logged at start"));
    QCOMPARE(kept.back().message, std::string("after the flood"));
    // floodBurst copies of each of the three lines, plus the entries before and after the flood.
    QCOMPARE(kept.size(), 3 * LogStore::floodBurst + 2);
    for (const auto& [level, message] : refusal) {
        std::uint64_t occurrences = 0;
        const LogEntry* last = nullptr;
        for (const auto& entry : kept) {
            if (entry.message == message) {
                QCOMPARE(entry.level, level);
                // Each kept entry stands for itself plus the repeats folded into it.
                occurrences += 1 + entry.repeats;
                last = &entry;
            }
        }
        QCOMPARE(occurrences, std::uint64_t(refusals));
        QVERIFY(last);
        // The last kept copy carries every occurrence beyond the burst.
        QCOMPARE(last->repeats, std::uint32_t(refusals - LogStore::floodBurst));
        // lastDate is the final occurrence's date, compared at millisecond precision.
        QCOMPARE(std::chrono::floor<std::chrono::milliseconds>(last->lastDate),
                 std::chrono::floor<std::chrono::milliseconds>(floodEnd));
    }
    QVERIFY2(store.memoryUsage() < 1024 * 1024, qPrintable(QString::number(store.memoryUsage())));
}

QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
