/*
 * Exercises MessagesDatabase's reading of a chat database: converting dates to database time,
 * which rows loadMessagesAfterDate returns and in what order, how malformed rows are skipped, how
 * a row filter and a stop token steer a read, and which errors and log lines a failed read
 * produces. Each test builds its own database with ChatDatabaseFixture inside a TemporaryHome,
 * writes rows, calls the loader and compares the result and monitorLogLines() with what it
 * expects. Checks on open file descriptors and on the file listing below the home folder show that
 * a call leaves no connection open and creates no file.
 */
#include "ChatDatabaseFixture.h"
#include "ChatDatabaseWriter.h"
#include "MonitorTestSupport.h"
#include "TemporaryHome.h"

#include "Messages/MessageManagerError.h"
#include "Messages/MessagesDatabase.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>
#include <stop_token>
#include <thread>

using namespace pinlet;
using namespace pinlet::test;

namespace {

// Shared window start. Its 900 ms fraction is finer than whole-second database precision, so a
// window starting here behaves like one starting at 12:00:00, as comparesWholeSecondsStrictly
// shows.
const QDateTime windowStart(QDate(2024, 5, 1), QTime(12, 0, 0, 900), Qt::UTC);

// Turns a date into the integer the fixture stores in the `date` column, so rows can be placed
// relative to a window start.
std::int64_t at(const QDateTime& date) {
    return ChatDatabaseFixture::databaseTime(date);
}

// A row written with raw SQL, for values no well-behaved writer would store.
QString rawRow(const QString& guid, const QString& text, const QString& handleId, const QString& isFromMe,
               const QString& isRead) {
    // Every argument is pasted into the SQL as written, so callers pass quoted literals, NULL or
    // subqueries. The row is dated one minute after windowStart, so only its malformed column can
    // keep it out of a read from windowStart. The first arg() call fills %1 to %3, the integer
    // arg() fills the lowest remaining placeholder %4, and the last call fills %5 and %6, so the
    // order of the calls matters.
    return QStringLiteral("INSERT INTO message (guid, text, handle_id, service, date, is_from_me, is_read) "
                          "VALUES (%1, %2, %3, 'SMS', %4, %5, %6);")
        .arg(guid, text, handleId)
        .arg(at(windowStart.addSecs(60)))
        .arg(isFromMe, isRead);
}

// Everything below the home folder, to prove a failed read created nothing.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    // Hidden entries are included so that no dot-file created by a read escapes the comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorted so that two listings compare equal whatever order the iterator returns them in.
    files.sort();
    return files;
}

// Open file descriptors of this process on the database or its -wal/-shm files.
int openDatabaseFiles(const QString& databasePath) {
    int count = 0;
    // Each entry under /proc/self/fd is a symlink to the file it has open, which is
    // Linux-specific. A prefix match on the database path also counts the -wal and -shm files
    // beside it.
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const auto target = QFileInfo(it.next()).symLinkTarget();
        if (target.startsWith(databasePath))
            ++count;
    }
    return count;
}

// The loader called with only a start time, as most tests need.
std::vector<Message> loadAfter(const QDateTime& date) {
    return MessagesDatabase::loadMessagesAfterDate(timePoint(date));
}

// Keeps the loader's order, so comparing the result with a list also checks the ordering.
QStringList guidsOf(const std::vector<Message>& messages) {
    QStringList guids;
    for (const auto& message : messages)
        guids << QString::fromStdString(message.guid);
    return guids;
}

} // namespace

class MessagesDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so the exact log comparisons below see
    // only the current test's lines.
    void init() { logs.mark(); }

    // Database time is nanoseconds since 2001-01-01 UTC, counted in whole seconds truncated toward
    // zero, and it must fit in a signed 64-bit integer.
    void chatDatabaseTimestamp_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<bool>("representable");
        QTest::addColumn<qint64>("expected");
        const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("reference date") << reference << true << qint64(0);
        // 1.9 s after the reference truncates to 1 s, which is 1'000'000'000 ns.
        QTest::newRow("fraction dropped") << reference.addMSecs(1'900) << true << qint64(1'000'000'000);
        QTest::newRow("before the reference, toward zero")
            << reference.addMSecs(-1'900) << true << qint64(-1'000'000'000);
        QTest::newRow("a recent date") << windowStart << true << qint64(736'257'600'000'000'000);
        // 9'223'372'036 s times 1e9 is still below the int64 maximum of about 9.2234e18. One
        // second more overflows, so the next row is not representable.
        QTest::newRow("last second with a database time")
            << QDateTime(QDate(2293, 4, 11), QTime(23, 47, 16, 999), Qt::UTC) << true
            << qint64(9'223'372'036'000'000'000);
        QTest::newRow("first second past database time")
            << QDateTime(QDate(2293, 4, 11), QTime(23, 47, 17), Qt::UTC) << false << qint64(0);
        // The .001 fraction truncates toward zero to -9'223'372'036 s, which fits. The whole
        // second in the next row is -9'223'372'037 s, which overflows.
        QTest::newRow("first second with a database time")
            << QDateTime(QDate(1708, 9, 22), QTime(0, 12, 43, 1), Qt::UTC) << true
            << qint64(-9'223'372'036'000'000'000);
        QTest::newRow("last second before database time")
            << QDateTime(QDate(1708, 9, 22), QTime(0, 12, 43), Qt::UTC) << false << qint64(0);
    }
    void chatDatabaseTimestamp() {
        QFETCH(QDateTime, date);
        QFETCH(bool, representable);
        QFETCH(qint64, expected);
        // The result is an empty optional when the date falls outside database time. The value is
        // compared only when one is present.
        const auto timestamp = MessagesDatabase::chatDatabaseTimestamp(timePoint(date));
        QCOMPARE(timestamp.has_value(), representable);
        if (representable)
            QCOMPARE(*timestamp, expected);
    }

    void loadsIncomingAndOutgoingSMSOfTheWindowOldestFirst() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        // The window is relative to the current time, so the 24-hour window below is checked
        // against rows placed hours before now.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Inserted out of date order: the result follows `date`, not ROWID.
        const auto later = db.addMessage({.text = QStringLiteral("Your code is 222222"),
                                          .date = at(now.addSecs(-3600)),
                                          .isFromMe = 1,
                                          .isRead = 1,
                                          .group = QStringLiteral("chat123456")});
        // Inserted after `later` but dated two hours earlier, so a result ordered by ROWID would
        // list it second.
        const auto earlier = db.addMessage({.text = QStringLiteral("Your code is 111111"),
                                            .handle = QStringLiteral("12345"),
                                            .date = at(now.addSecs(-3 * 3600))});
        // The iMessage and RCS rows lie inside the window and are left out only because of their
        // service.
        QVERIFY(db.addMessage({.text = QStringLiteral("iMessage"),
                               .date = at(now.addSecs(-7200)),
                               .service = QStringLiteral("iMessage")})
                    .size());
        QVERIFY(db.addMessage({.text = QStringLiteral("RCS"),
                               .date = at(now.addSecs(-7200)),
                               .service = QStringLiteral("RCS")})
                    .size());
        // Dated 25 hours ago, one hour before the 24-hour window opens.
        QVERIFY(db.addMessage({.text = QStringLiteral("too old 333333"), .date = at(now.addSecs(-25 * 3600))})
                    .size());
        QVERIFY2(!later.isEmpty() && !earlier.isEmpty(), qPrintable(db.errorString()));

        const auto messages = loadAfter(now.addSecs(-24 * 3600));
        // Only the two SMS rows inside the window remain, with the earlier date first.
        QCOMPARE(guidsOf(messages), (QStringList{earlier, later}));
        QCOMPARE(messages[0].text, "Your code is 111111");
        QCOMPARE(messages[0].handle, "12345");
        QCOMPARE(messages[0].group, std::nullopt);
        QVERIFY(!messages[0].fromMe);
        QVERIFY(!messages[0].isRead);
        // The later row sets no handle, yet it comes back with this address. The row's fromMe and
        // isRead flags and its group are carried over from the columns set at insertion.
        QCOMPARE(messages[1].handle, "+15555550100");
        QCOMPARE(messages[1].group, std::optional<std::string>("chat123456"));
        QVERIFY(messages[1].fromMe);
        QVERIFY(messages[1].isRead);
    }

    // The window start is truncated to whole seconds and compared strictly. A row exactly at the
    // truncated second is left out, and anything later is included, even a row earlier than the
    // unrounded start.
    void comparesWholeSecondsStrictly() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        const QDateTime wholeSecond(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);
        QVERIFY(db.addMessage({.guid = QStringLiteral("equal"),
                               .text = QStringLiteral("Code 111111"),
                               .date = at(wholeSecond)})
                    .size());
        QVERIFY(db.addMessage({.guid = QStringLiteral("one-nanosecond-after"),
                               .text = QStringLiteral("Code 222222"),
                               .date = at(wholeSecond) + 1})
                    .size());
        QVERIFY(db.addMessage({.guid = QStringLiteral("in-the-dropped-fraction"),
                               .text = QStringLiteral("Code 333333"),
                               .date = at(wholeSecond.addMSecs(300))})
                    .size());
        QVERIFY(db.addMessage({.guid = QStringLiteral("before"),
                               .text = QStringLiteral("Code 444444"),
                               .date = at(wholeSecond) - 1})
                    .size());

        const auto messages = loadAfter(windowStart); // 12:00:00.900
        // 12:00:00.900 truncates to 12:00:00. `equal` is not strictly after that, and `before`
        // lies 1 ns under it. The +1 ns row and the +300 ms row are after it, even though 300 ms
        // is before .900.
        QCOMPARE(guidsOf(messages), (QStringList{"one-nanosecond-after", "in-the-dropped-fraction"}));
    }

    // Each row is bad in exactly one column, by type, NULL or a dangling reference. The test
    // expects the read to skip that row and still return the good one.
    void skipsRowsThatCannotBeRead_data() {
        QTest::addColumn<QString>("sql");
        // Points at some existing handle. The good row is added before this SQL runs, so the
        // handle table is not empty.
        const auto handle = QStringLiteral("(SELECT ROWID FROM handle LIMIT 1)");
        const auto text = QStringLiteral("'Your code is 999999'");
        QTest::newRow("NULL text") << rawRow("'odd'", "NULL", handle, "0", "0");
        QTest::newRow("text as a blob") << rawRow("'odd'", "CAST('Code 999999' AS BLOB)", handle, "0", "0");
        QTest::newRow("NULL handle_id") << rawRow("'odd'", text, "NULL", "0", "0");
        // No handle row has this ROWID in a fresh fixture, so the join finds nothing.
        QTest::newRow("handle_id without a handle row") << rawRow("'odd'", text, "987654", "0", "0");
        QTest::newRow("guid as a blob") << rawRow("X'4142'", text, handle, "0", "0");
        QTest::newRow("NULL is_from_me") << rawRow("'odd'", text, handle, "NULL", "0");
        QTest::newRow("is_read as text") << rawRow("'odd'", text, handle, "0", "'yes'");
        QTest::newRow("is_from_me as a real") << rawRow("'odd'", text, handle, "1.5", "0");
        // Adds a handle whose id is a blob, then a message that finds that handle through
        // typeof().
        QTest::newRow("handle address as a blob")
            << QStringLiteral("INSERT INTO handle (id, service) VALUES (X'2B31', 'SMS');") +
                   rawRow("'odd'", text, "(SELECT ROWID FROM handle WHERE typeof(id) = 'blob')", "0", "0");
    }
    void skipsRowsThatCannotBeRead() {
        QFETCH(QString, sql);
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        const auto good = db.addMessage(
            {.text = QStringLiteral("Your code is 123456"), .date = at(windowStart.addSecs(30))});
        QVERIFY2(db.execute(sql), qPrintable(db.errorString()));

        const auto messages = loadAfter(windowStart);
        // Only the good row comes back, and the read does not fail because of the bad one.
        QCOMPARE(guidsOf(messages), QStringList{good});
        // The logged count is 1, so skipped rows are not counted as loaded.
        QVERIFY(monitorLogLines().contains(
            "Info: messageManager.loadMessagesAfterDate: Successfully loaded 1 messages"));
    }

    // roomnames is a SQL literal. An empty string still counts as a group, and any nonzero flag,
    // including 2 and -1, reads as true.
    void readsGroupAndFlagsByValue_data() {
        QTest::addColumn<QString>("roomnames");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("hasGroup");
        QTest::addColumn<bool>("expectedFlag");
        QTest::newRow("NULL room name, flag 0") << "NULL"
                                                << "0" << false << false;
        QTest::newRow("empty room name, flag 1") << "''"
                                                 << "1" << true << true;
        QTest::newRow("room name, flag 2") << "'chat42'"
                                           << "2" << true << true;
        QTest::newRow("flag -1") << "NULL"
                                 << "-1" << false << true;
    }
    void readsGroupAndFlagsByValue() {
        QFETCH(QString, roomnames);
        QFETCH(QString, flag);
        QFETCH(bool, hasGroup);
        QFETCH(bool, expectedFlag);
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY(db.addMessage({.guid = QStringLiteral("row"),
                               .text = QStringLiteral("Code 123456"),
                               .date = at(windowStart.addSecs(5))})
                    .size());
        // %2 appears twice, so is_from_me and is_read both receive the same flag value.
        QVERIFY(db.execute(
            QStringLiteral("UPDATE message SET cache_roomnames = %1, is_from_me = %2, is_read = %2;")
                .arg(roomnames, flag)));

        const auto messages = loadAfter(windowStart);
        QCOMPARE(messages.size(), 1u);
        QCOMPARE(messages[0].group.has_value(), hasGroup);
        if (hasGroup)
            QCOMPARE(QString::fromStdString(*messages[0].group), roomnames.mid(1, roomnames.size() - 2));
        QCOMPARE(messages[0].fromMe, expectedFlag);
        QCOMPARE(messages[0].isRead, expectedFlag);
    }

    void keepsTheWholeTextAndItsBytes() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY(db.addMessage({.guid = QStringLiteral("row"), .date = at(windowStart.addSecs(5))}).size());
        // "Code" NUL " 123456 " and an invalid UTF-8 byte: stored as they came.
        QVERIFY(db.execute(
            QStringLiteral("UPDATE message SET text = CAST(X'436F646500203132333435362080' AS TEXT);")));
        const auto messages = loadAfter(windowStart);
        QCOMPARE(messages.size(), 1u);
        // The length argument keeps the embedded NUL and the trailing byte. The text is taken by
        // its byte length, not cut at the first NUL.
        QCOMPARE(messages[0].text, std::string("Code\0 123456 \x80", 14));
    }

    // Each read gives a row a new id, while guid and text stay the same.
    void twoReadsGiveFreshIds() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY(db.addMessage({.text = QStringLiteral("Code 123456"), .date = at(windowStart.addSecs(5))})
                    .size());
        const auto first = loadAfter(windowStart);
        const auto second = loadAfter(windowStart);
        QCOMPARE(first.size(), 1u);
        QCOMPARE(second.size(), 1u);
        QCOMPARE(first[0].guid, second[0].guid);
        QCOMPARE(first[0].text, second[0].text);
        QVERIFY(first[0].id != second[0].id);
        // Message inequality takes id into account, so two reads of the same row compare unequal.
        QVERIFY(first[0] != second[0]);
    }

    // The filter is called for every row that reads as a message, oldest first, including rows
    // sent by me. Only rows for which it returns true are copied into the result.
    void filterSeesEveryMessageRowAndOnlyWhatItKeepsIsCopied() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        const auto kept = db.addMessage(
            {.text = QStringLiteral("Your code is 123456"), .date = at(windowStart.addSecs(5))});
        const auto examined =
            db.addMessage({.text = QStringLiteral("Code 654321"), .date = at(windowStart.addSecs(6))});
        const auto sent = db.addMessage(
            {.text = QStringLiteral("Sent 111111"), .date = at(windowStart.addSecs(7)), .isFromMe = 1});
        // A row with NULL text is skipped before the filter, so it never appears in `seen`.
        QVERIFY(db.addMessage({.date = at(windowStart.addSecs(8))}).size()); // NULL text: no message at all
        QVERIFY(!kept.isEmpty() && !examined.isEmpty() && !sent.isEmpty());

        QStringList seen;
        const auto messages = MessagesDatabase::loadMessagesAfterDate(
            timePoint(windowStart), [&](const MessagesDatabase::RowView& row) {
                // RowView gives data and size rather than a NUL-terminated string, so the
                // conversion passes the length explicitly.
                const auto guid = QString::fromUtf8(row.guid().data(), qsizetype(row.guid().size()));
                seen << guid + (row.fromMe() ? QStringLiteral(" from me") : QStringLiteral(" received"));
                if (!row.fromMe())
                    seen.last() +=
                        QLatin1Char(' ') + QString::fromUtf8(row.text().data(), qsizetype(row.text().size()));
                // Keeps only the first row.
                return guid == kept;
            });

        // The filter saw the three readable rows in date order, and each one carried its own text
        // and direction.
        QCOMPARE(seen, (QStringList{kept + " received Your code is 123456",
                                    examined + " received Code 654321", sent + " from me"}));
        QCOMPARE(guidsOf(messages), QStringList{kept});
        QCOMPARE(messages[0].text, std::string("Your code is 123456"));
        QCOMPARE(messages[0].handle, std::string("+15555550100"));
        // The copied message gets a 36-character id of its own.
        QCOMPARE(messages[0].id.size(), std::size_t(36));
        // The count is that of every row read as a message, kept or not.
        QVERIFY(monitorLogLines().contains(
            "Info: messageManager.loadMessagesAfterDate: Successfully loaded 3 messages"));
    }

    // The monitor stops a read when it goes: the read ends before the next row, and logs neither
    // a result nor a failure.
    void readAskedToStopEndsBeforeTheNextRow() {
        // The fixture lives in a block so its connection is closed before the read, and the
        // descriptor count at the end sees only the loader's files.
        TemporaryHome home;
        {
            ChatDatabaseFixture db(home.databasePath());
            for (int i = 0; i < 5; ++i)
                QVERIFY(db.addMessage({.text = QStringLiteral("Code %1").arg(i),
                                       .date = at(windowStart.addSecs(i + 1))})
                            .size());
        }
        std::stop_source stop;
        int seen = 0;
        // Asks to stop while handling the second row but still keeps it. The loader must notice
        // before it reads a third row.
        const auto keepUntilTheSecond = [&](const MessagesDatabase::RowView&) {
            if (++seen == 2)
                stop.request_stop();
            return true;
        };
        QVERIFY_THROWS_EXCEPTION(MessagesDatabase::Stopped,
                                 MessagesDatabase::loadMessagesAfterDate(
                                     timePoint(windowStart), keepUntilTheSecond, stop.get_token()));
        // Exactly two rows reached the filter, so no row was read after the stop request.
        QCOMPARE(seen, 2);
        // The log ends at "Executing query": a stopped read logs neither a loaded count nor an
        // error.
        QCOMPARE(monitorLogLines(),
                 (QStringList{"Info: messageManager.loadMessagesAfterDate: Attempting to load messages after "
                              "2024-05-01 12:00:00 +0000",
                              "Info: messageManager.performDatabaseOperation",
                              "Info: messageManager.performDatabaseOperation.success",
                              "Debug: messageManager.loadMessagesAfterDate: Executing query"}));
        // The stopped read closed its connection on the way out.
        QCOMPARE(openDatabaseFiles(home.databasePath()), 0);
    }

    void readsTheSchemaOfARealMessagesDatabase() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        // Every open parses the whole schema: the fixture's must be as large as a real one.
        const auto count = [&](const char* type) {
            // performDatabaseOperation opens the database, hands the connection to the lambda and
            // returns the lambda's result.
            return MessagesDatabase::performDatabaseOperation([type](sqlite3* connection) {
                sqlite3_stmt* statement = nullptr;
                // With the pattern "%", LIKE matches every type of entry in sqlite_master.
                sqlite3_prepare_v2(connection, "SELECT count(*) FROM sqlite_master WHERE type LIKE ?", -1,
                                   &statement, nullptr);
                sqlite3_bind_text(statement, 1, type, -1, SQLITE_STATIC);
                const int rows =
                    sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
                sqlite3_finalize(statement);
                return rows;
            });
        };
        // count is called twice: once to test the bound and once for the failure message.
        QVERIFY2(count("%") > 120, qPrintable(QString::number(count("%"))));
        QVERIFY(count("table") >= 20);
        QVERIFY(count("index") >= 60);
        QVERIFY(count("trigger") >= 40);
        QVERIFY(db.addMessage({.text = QStringLiteral("Code 123456"), .date = at(windowStart.addSecs(5))})
                    .size());
        QCOMPARE(loadAfter(windowStart).size(), 1u);
    }

    // The open logs its two performDatabaseOperation lines between the attempt and the query. The
    // start time is logged truncated to the second, so 12:00:00.900 appears as 12:00:00.
    void logsEachStepOfASuccessfulRead() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY(db.addMessage({.text = QStringLiteral("Code 123456"), .date = at(windowStart.addSecs(5))})
                    .size());
        QVERIFY(db.addMessage({.text = QStringLiteral("Code 654321"), .date = at(windowStart.addSecs(6))})
                    .size());
        loadAfter(windowStart);
        QCOMPARE(
            monitorLogLines(),
            (QStringList{
                "Info: messageManager.loadMessagesAfterDate: Attempting to load messages after 2024-05-01 "
                "12:00:00 +0000",
                "Info: messageManager.performDatabaseOperation",
                "Info: messageManager.performDatabaseOperation.success",
                "Debug: messageManager.loadMessagesAfterDate: Executing query",
                "Info: messageManager.loadMessagesAfterDate: Successfully loaded 2 messages",
            }));
    }

    // The only row is 5 s before the window, so the read returns nothing and still logs a count of
    // 0 rather than an error.
    void emptyWindowLoadsNothing() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY(db.addMessage({.text = QStringLiteral("Code 123456"), .date = at(windowStart.addSecs(-5))})
                    .size());
        QVERIFY(loadAfter(windowStart).empty());
        QVERIFY(monitorLogLines().contains(
            "Info: messageManager.loadMessagesAfterDate: Successfully loaded 0 messages"));
    }

    // Every case makes the read fail with the permission kind. contents are written as a raw file,
    // and schemaSql, if given, is run through sqlite3 to build a database without the expected
    // schema.
    void failsWithPermissionWhenTheDatabaseCannotBeRead_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("schemaSql");
        // With neither contents nor schema, no file is written, so the database file is missing.
        QTest::newRow("missing file") << QByteArray() << QString();
        QTest::newRow("not a database")
            << QByteArray("This is a text file, not a database.\n", 38) << QString();
        QTest::newRow("database without the tables")
            << QByteArray() << QStringLiteral("CREATE TABLE other (x);");
        // This message table has no cache_roomnames column, which readsGroupAndFlagsByValue shows
        // the read relies on.
        QTest::newRow("message table lacking a column")
            << QByteArray()
            << QStringLiteral(
                   "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
                   "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid TEXT, text TEXT, handle_id "
                   "INTEGER, service TEXT, date INTEGER, is_from_me INTEGER, is_read INTEGER);");
    }
    void failsWithPermissionWhenTheDatabaseCannotBeRead() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, schemaSql);
        TemporaryHome home;
        // Creates the folder even when no file is written, so "missing file" tests a missing file
        // and not a missing folder.
        QDir().mkpath(QFileInfo(home.databasePath()).absolutePath());
        if (!contents.isEmpty()) {
            QFile file(home.databasePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        if (!schemaSql.isEmpty()) {
            sqlite3* connection = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(home.databasePath()).constData(), &connection),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(connection, schemaSql.toUtf8().constData(), nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(connection);
        }
        // Taken after setup, so a difference afterwards can only come from the read.
        const auto filesBefore = filesBelow(home.path());

        try {
            loadAfter(windowStart);
            QFAIL("an unreadable database was read");
        } catch (const MessageManagerError& error) {
            QCOMPARE(error.kind(), MessageManagerError::Kind::permission);
            QVERIFY2(error.message().starts_with("Failed to read database: "), error.what());
            QVERIFY(error.message().size() > std::string_view("Failed to read database: ").size());
            const auto lines = monitorLogLines();
            // The missing-file case logs two lines fewer than the cases where a file exists.
            QCOMPARE(lines.size(), schemaSql.isEmpty() && contents.isEmpty() ? 4 : 6);
            // The message without its 25-character "Failed to read database: " prefix appears
            // after the " - " in the performDatabaseOperation error line.
            QCOMPARE(lines.at(lines.size() - 2),
                     "Error: messageManager.performDatabaseOperation.error: Failed to read database - " +
                         QString::fromStdString(error.message()).mid(25));
            QCOMPARE(lines.last(), "Error: messageManager.loadMessagesAfterDate: MessageManagerError - " +
                                       QString::fromStdString(error.message()));
        }
        // Read-only: a missing file is not created, and no -wal or -shm appears beside any file.
        QCOMPARE(filesBelow(home.path()), filesBefore);
    }

    // Both dates are outside the range that chatDatabaseTimestamp can represent.
    void windowStartOutsideDatabaseTimeFailsWithoutOpening_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("before 1708") << QDateTime(QDate(1600, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("after 2293") << QDateTime(QDate(2400, 1, 1), QTime(0, 0), Qt::UTC);
    }
    void windowStartOutsideDatabaseTimeFailsWithoutOpening() {
        QFETCH(QDateTime, date);
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY(db.addMessage({.text = QStringLiteral("Code 123456")}).size());
        try {
            loadAfter(date);
            QFAIL("a window start outside database time was used");
        } catch (const MessageManagerError& error) {
            // Out-of-range dates fail with the generic kind and a "Failed to load messages: "
            // prefix, not with permission.
            QCOMPARE(error.kind(), MessageManagerError::Kind::generic);
            QVERIFY2(error.message().starts_with("Failed to load messages: "), error.what());
        }
        const auto lines = monitorLogLines();
        // Only the attempt line and the error line: no performDatabaseOperation lines, so the
        // database was never opened.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].startsWith("Error: messageManager.loadMessagesAfterDate: Unexpected error - "));
    }

    // The database and its -wal and -shm files must have no open descriptor after a successful
    // read, after an operation that throws, after an operation that returns a value, and after a
    // failed open.
    void noConnectionOutlivesACall() {
        TemporaryHome home;
        {
            ChatDatabaseFixture db(home.databasePath());
            QVERIFY(db.addMessage({.text = QStringLiteral("Code 123456"), .date = at(windowStart.addSecs(5))})
                        .size());
        }
        const auto path = home.databasePath();
        QCOMPARE(openDatabaseFiles(path), 0);

        QCOMPARE(loadAfter(windowStart).size(), 1u);
        QCOMPARE(openDatabaseFiles(path), 0);

        // An exception thrown by the operation comes back as MessageManagerError, and the
        // connection is still closed afterwards.
        QVERIFY_THROWS_EXCEPTION(MessageManagerError,
                                 MessagesDatabase::performDatabaseOperation([](sqlite3*) -> int {
                                     throw std::runtime_error("the operation failed");
                                 }));
        QCOMPARE(openDatabaseFiles(path), 0);

        // An operation of the caller's own gets the open connection and its result comes back.
        const int pages = MessagesDatabase::performDatabaseOperation([](sqlite3* connection) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(connection, "PRAGMA page_count", -1, &statement, nullptr);
            sqlite3_step(statement);
            const int count = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
            return count;
        });
        QVERIFY(pages > 0);
        QCOMPARE(openDatabaseFiles(path), 0);

        // With the file gone, the next read fails, and that failed open leaves nothing open
        // either.
        QFile::remove(path);
        QVERIFY_THROWS_EXCEPTION(MessageManagerError, loadAfter(windowStart));
        QCOMPARE(openDatabaseFiles(path), 0);
    }

    // The log shows the open succeeding before the operation throws. The exception's text follows
    // the "Failed to read database" prefix in both the error and the log.
    void operationFailureIsWrappedAsPermission() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        try {
            MessagesDatabase::performDatabaseOperation(
                [](sqlite3*) { throw std::runtime_error("the operation failed"); });
            QFAIL("the failure was not reported");
        } catch (const MessageManagerError& error) {
            QCOMPARE(error.kind(), MessageManagerError::Kind::permission);
            QCOMPARE(error.message(), "Failed to read database: the operation failed");
        }
        QCOMPARE(monitorLogLines(),
                 (QStringList{
                     "Info: messageManager.performDatabaseOperation",
                     "Info: messageManager.performDatabaseOperation.success",
                     "Error: messageManager.performDatabaseOperation.error: Failed to read database - the "
                     "operation failed"}));
    }

    // Home folder names with characters that mean something in a file URI. Each must stay part of
    // the path.
    void homeFolderNameCannotChangeTheURI_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("space") << QStringLiteral("Jane Doe");
        QTest::newRow("question mark adding a parameter") << QStringLiteral("home?mode=rwc");
        QTest::newRow("hash ending the path") << QStringLiteral("home#x");
        QTest::newRow("percent that looks like an escape") << QStringLiteral("home%41%2F");
        QTest::newRow("everything at once") << QStringLiteral("a b?c#d%e&vfs=unix-none;f=g");
        QTest::newRow("non-ASCII") << QStringLiteral("J\u00f6rg \u6f22\u5b57");
    }
    void homeFolderNameCannotChangeTheURI() {
        QFETCH(QString, folder);
        TemporaryHome home;
        const QString oddHome = home.path() + QLatin1Char('/') + folder;
        QVERIFY(QDir().mkpath(oddHome));
        // databaseURI is built from HOME, so the database path now runs through the odd folder.
        qputenv("HOME", QFile::encodeName(oddHome)); // TemporaryHome puts the old value back

        // With "?mode=rwc" read as a parameter, the read-only open would create the file.
        const auto filesBefore = filesBelow(home.path());
        // No database exists yet, so the read fails. An unchanged listing shows that no mode
        // parameter from the folder name took effect.
        QVERIFY_THROWS_EXCEPTION(MessageManagerError, loadAfter(windowStart));
        QCOMPARE(filesBelow(home.path()), filesBefore);

        // Creates the database where the loader looks, so a read through the escaped URI can
        // succeed.
        ChatDatabaseFixture db(oddHome + QStringLiteral("/Library/Messages/chat.db"));
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        QVERIFY(db.addMessage({.text = QStringLiteral("Code 123456"), .date = at(windowStart.addSecs(5))})
                    .size());
        QCOMPARE(loadAfter(windowStart).size(), 1u);

        const auto uri = QString::fromStdString(MessagesDatabase::databaseURI());
        QVERIFY2(uri.startsWith(QStringLiteral("file:///")), qPrintable(uri));
        // These characters would end the path or start a query or fragment, so they must appear
        // only percent-encoded.
        QVERIFY2(!uri.contains(QLatin1Char('?')) && !uri.contains(QLatin1Char('#')) &&
                     !uri.contains(QLatin1Char(' ')),
                 qPrintable(uri));
        QCOMPARE(QUrl::fromPercentEncoding(uri.mid(7).toUtf8()),
                 oddHome + QStringLiteral("/Library/Messages/chat.db"));
    }

    // The Messages app keeps the database open and its new rows sit in the -wal file until a
    // checkpoint; a reader must see them as soon as they are committed.
    void readsRowsCommittedByAnotherProcessIntoTheWAL() {
        // The fixture is closed in its block. The writer then keeps its connection open, so a
        // later commit stays in the -wal file.
        TemporaryHome home;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            ChatDatabaseFixture db(home.databasePath());
            QVERIFY(
                db.addMessage({.text = QStringLiteral("Code 111111"), .date = at(now.addSecs(-60))}).size());
        }
        ChatDatabaseWriter writer(home.databasePath());
        QVERIFY2(writer.isValid(), qPrintable(writer.errorString()));
        QCOMPARE(loadAfter(now.addSecs(-3600)).size(), 1u);

        const auto guid = writer.addMessage({.text = QStringLiteral("Code 222222"), .date = at(now)});
        QVERIFY2(!guid.isEmpty(), qPrintable(writer.errorString()));
        // A non-empty -wal file shows the new row had not been checkpointed into the main file.
        QVERIFY(QFileInfo(home.databasePath() + QStringLiteral("-wal")).size() > 0);

        const auto messages = loadAfter(now.addSecs(-3600));
        QCOMPARE(messages.size(), 2u);
        // The row committed last has the latest date, so it comes last in the result.
        QCOMPARE(QString::fromStdString(messages.back().guid), guid);
    }

    // A writer that holds no connection between writes takes the database's lock at each commit
    // and again when it closes, to checkpoint. A read that comes meanwhile waits for the lock: had
    // it failed, its rows would only be seen by the next sync, together with those that came since.
    void readsWhileAWriterCommitsAndCloses_data() {
        // Run under both journal modes, since a writer takes the lock differently in each.
        QTest::addColumn<QString>("journalMode");
        QTest::newRow("WAL") << QStringLiteral("WAL");
        QTest::newRow("rollback journal") << QStringLiteral("DELETE");
    }
    void readsWhileAWriterCommitsAndCloses() {
        QFETCH(QString, journalMode);
        TemporaryHome home;
        {
            ChatDatabaseFixture db(home.databasePath());
            QVERIFY2(db.execute(QStringLiteral("PRAGMA journal_mode = ") + journalMode),
                     qPrintable(db.errorString()));
        }
        // This writer opens a connection for each write, so every write also closes and, in WAL
        // mode, checkpoints.
        ChatDatabaseWriter writer(home.databasePath(), ChatDatabaseWriter::Connection::openedForEachWrite);
        QVERIFY2(writer.isValid(), qPrintable(writer.errorString()));

        const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-3600);
        // Shared between the threads. reads and failures are touched only by the reader until
        // after join(), so they need no atomics.
        std::atomic<bool> writing = true;
        std::atomic<int> attempts = 0;
        int reads = 0;
        QStringList failures;
        std::thread reader([&] {
            while (writing) {
                try {
                    loadAfter(since);
                    ++reads;
                } catch (const std::exception& error) {
                    failures << QString::fromUtf8(error.what());
                }
                // Counts failed reads as well as successful ones, so the writer's wait below ends
                // either way.
                ++attempts;
            }
        });
        // Each write follows a read, so that reads meet the writer often and the writer, quicker
        // than any real one, never keeps the lock from a read for long.
        constexpr int writes = 60;
        QStringList written;
        for (int i = 0; i < writes; ++i) {
            const int attemptsBefore = attempts;
            // Waits until the reader has finished another attempt, processing events meanwhile.
            // After 30 s the loop stops, and the size check below fails.
            if (!QTest::qWaitFor([&] { return attempts > attemptsBefore; }, 30'000))
                break;
            const auto guid = writer.addMessage({.text = QStringLiteral("Your code is %1").arg(100000 + i)});
            if (guid.isEmpty())
                break;
            written << guid;
        }
        writing = false;
        reader.join();

        // Fewer rows mean a wait timed out or a write failed.
        QCOMPARE(written.size(), writes);
        QVERIFY(reads > 0);
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 reads failed, first: %3")
                                                    .arg(failures.size())
                                                    .arg(failures.size() + reads)
                                                    .arg(failures.value(0))));
        // A final read after the writer has stopped returns every written row in write order.
        QCOMPARE(guidsOf(loadAfter(since)), written);
    }
};

// Gives the test a main() without a GUI application. The .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(MessagesDatabaseTest)
#include "tst_messagesdatabase.moc"
