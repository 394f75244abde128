// The cost of one idle monitor tick (nothing new to examine) on a database of 100,000 messages,
// beside the bare query on the same file. The argument is the number of SMS in the last 24 hours:
// 300 for a heavy user, 30 for a typical one. CPU is counted for the whole process, since the sync
// runs on a pool thread. Run with standard error sent elsewhere: every sync writes its info lines
// there, as it does in the application.
#include "ChatDatabaseFixture.h"

#include "Extraction/OTPParser.h"
#include "Messages/MessageManager.h"
#include "Messages/MessagesDatabase.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <random>

namespace {

using pinlet::test::ChatDatabaseFixture;
using pinlet::test::ChatMessage;

constexpr int totalMessages = 100'000;
constexpr std::int64_t second = 1'000'000'000;
constexpr std::int64_t day = 86'400 * second;

// Two years of mixed traffic, mostly iMessage, and in the last 23 hours `recentSMS` SMS (a third
// of them with codes) among as many iMessages.
bool fillDatabase(ChatDatabaseFixture& db, int recentSMS) {
    std::mt19937 random(20240501);
    const auto now = ChatDatabaseFixture::databaseTimeNow();
    const QStringList services{"iMessage", "iMessage", "iMessage", "SMS", "SMS", "RCS"};
    const QStringList texts{
        "On my way, see you in ten minutes",          "Your Google verification code is %1",
        "Dinner at 8? I booked the usual place",      "Your package has been delivered",
        "Use %1 to sign in. Do not share this code.", "Ok"};
    const auto makeRow = [&](std::int64_t date, const QString& service) {
        return ChatMessage{.text = texts[int(random() % texts.size())].arg(100'000 + random() % 900'000),
                           .handle = QStringLiteral("+1555%1").arg(random() % 500, 7, 10, QLatin1Char('0')),
                           .date = date,
                           .service = service,
                           .isFromMe = int(random() % 5 < 2),
                           .isRead = 1};
    };

    QList<ChatMessage> rows;
    const int older = totalMessages - recentSMS * 2;
    for (int i = 0; i < older; ++i) {
        rows << makeRow(now - 730 * day + std::int64_t(i) * (729 * day / older), services[int(random() % 6)]);
        if (rows.size() == 10'000) {
            if (db.addMessages(rows).isEmpty())
                return false;
            rows.clear();
        }
    }
    for (int i = 0; i < recentSMS * 2; ++i) {
        const auto date = now - 23 * 3600 * second + std::int64_t(i) * (23 * 3600 * second / (recentSMS * 2));
        rows << makeRow(date, i % 2 ? QStringLiteral("SMS") : QStringLiteral("iMessage"));
    }
    return !db.addMessages(rows).isEmpty();
}

// Points HOME at a home whose database has `recentSMS` SMS in its window, built on first use and
// kept open for the rest of the run, as the Messages app keeps it.
bool useDatabase(int recentSMS) {
    struct Home {
        QTemporaryDir folder;
        std::unique_ptr<ChatDatabaseFixture> db;
    };
    static std::map<int, Home> homes;
    auto& home = homes[recentSMS];
    if (!home.db) {
        home.db = std::make_unique<ChatDatabaseFixture>(home.folder.path() +
                                                        QStringLiteral("/Library/Messages/chat.db"));
        if (!fillDatabase(*home.db, recentSMS)) {
            std::cerr << "cannot build the database: " << home.db->errorString().toStdString() << '\n';
            return false;
        }
    }
    qputenv("HOME", home.folder.path().toUtf8());
    return true;
}

pinlet::MessagesDatabase::TimePoint windowStart() {
    using namespace std::chrono;
    return floor<microseconds>(system_clock::now()) - hours(24);
}

// What an idle tick does, start to end: the background sync and its hand-over on the main thread.
void BM_IdleSync(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    pinlet::MessageManager manager(std::make_unique<pinlet::OTPParser>());
    QEventLoop loop;
    QObject::connect(&manager, &pinlet::MessageManager::syncFinished, &loop, &QEventLoop::quit);
    manager.syncMessages(); // the first sync examines the window once; every later one is idle
    loop.exec();
    const auto found = manager.messages().size();
    for (auto _ : state) {
        manager.syncMessages();
        loop.exec();
    }
    if (manager.messages().size() != found)
        state.SkipWithError("an idle sync found something new");
    state.counters["codes"] = double(found);
}
BENCHMARK(BM_IdleSync)->Arg(300)->Arg(30)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The reader alone: open, query, map the rows to messages, close, with its log lines.
void BM_LoadMessages(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    std::size_t rows = 0;
    for (auto _ : state)
        rows = pinlet::MessagesDatabase::loadMessagesAfterDate(windowStart()).size();
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_LoadMessages)->Arg(300)->Arg(30)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The same statement on the same file with nothing around it: the floor for any sync.
void BM_BareQuery(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    const auto uri = pinlet::MessagesDatabase::databaseURI();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto bound = *pinlet::MessagesDatabase::chatDatabaseTimestamp(windowStart());
        sqlite3* connection = nullptr;
        sqlite3_open_v2(uri.c_str(), &connection,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection, pinlet::MessagesDatabase::query, -1, &statement, nullptr);
        sqlite3_bind_int64(statement, 1, bound);
        sqlite3_bind_text(statement, 2, "SMS", -1, SQLITE_STATIC);
        rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < 8; ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                else
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
            }
            ++rows;
        }
        sqlite3_finalize(statement);
        sqlite3_close(connection);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_BareQuery)->Arg(300)->Arg(30)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Opening the file and preparing the statement, without a row: the part of every sync that does
// not depend on how many messages the window holds.
void BM_OpenAndPrepare(benchmark::State& state) {
    if (!useDatabase(300))
        return state.SkipWithError("no database");
    const auto uri = pinlet::MessagesDatabase::databaseURI();
    for (auto _ : state) {
        sqlite3* connection = nullptr;
        sqlite3_open_v2(uri.c_str(), &connection,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(connection, pinlet::MessagesDatabase::query, -1, &statement, nullptr);
        sqlite3_finalize(statement);
        sqlite3_close(connection);
    }
}
BENCHMARK(BM_OpenAndPrepare)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
