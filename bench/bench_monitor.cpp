// The cost of one idle monitor tick (nothing new to examine) on a realistic Messages database of
// 100,000 messages, beside the floor: the bare work every tick must do, open the file read-only,
// prepare the statement, bind, step through the window's SMS rows, finalize and close. The argument
// is the number of SMS in the last 24 hours: 30 for a typical user, 300 for a heavy one, 3,000 for
// a shared business number. CPU is counted for the whole process, since the sync runs on a pool
// thread; the idle tick also reports the floor measured between its own iterations, so that both
// figures see the same machine, and their ratio.
#include "RealisticChatDatabase.h"

#include "Extraction/OTPParser.h"
#include "Foundation/LogStore.h"
#include "Foundation/Logger.h"
#include "Messages/MessageManager.h"
#include "Messages/MessagesDatabase.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>

namespace {

using pinlet::bench::RealisticChatDatabase;

// Points HOME at a home whose database has `recentSMS` SMS in its window, built on first use and
// kept open for the rest of the run, as the Messages app keeps it.
bool useDatabase(int recentSMS) {
    struct Home {
        QTemporaryDir folder;
        std::unique_ptr<RealisticChatDatabase> db;
    };
    static std::map<int, Home> homes;
    auto& home = homes[recentSMS];
    if (!home.db) {
        home.db = std::make_unique<RealisticChatDatabase>(
            home.folder.path() + QStringLiteral("/Library/Messages/chat.db"), recentSMS);
        if (!home.db->isValid()) {
            std::cerr << "cannot build the database: " << home.db->errorString().toStdString() << '\n';
            return false;
        }
    }
    qputenv("HOME", home.folder.path().toUtf8());
    return true;
}

double processCPUSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The floor: what any sync of the window must do, and nothing else. Returns the rows stepped.
std::size_t floorTick(const std::string& uri) {
    using namespace std::chrono;
    const auto windowStart = floor<microseconds>(system_clock::now()) - hours(24);
    const auto bound = *pinlet::MessagesDatabase::chatDatabaseTimestamp(windowStart);
    sqlite3* connection = nullptr;
    sqlite3_open_v2(uri.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(connection, pinlet::MessagesDatabase::query, -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, bound);
    sqlite3_bind_text(statement, 2, "SMS", -1, SQLITE_STATIC);
    std::size_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return rows;
}

// What an idle tick of the listening monitor does, start to end: the tick on the main thread, the
// background sync of a window in which every message has been examined, and taking its (empty)
// result back. The monitor's own timer is set far off; each iteration is one tick.
void BM_IdleSync(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    const auto uri = pinlet::MessagesDatabase::databaseURI();
    auto* pool = QThreadPool::globalInstance();
    pinlet::MessageManager manager(std::make_unique<pinlet::OTPParser>(), std::chrono::hours(1));
    manager.startListening(); // the first sync examines the window once; every later one is idle
    pool->waitForDone();
    QCoreApplication::processEvents();
    const auto found = manager.messages().size();

    double floorSeconds = 0;
    double tickSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double before = processCPUSeconds();
        benchmark::DoNotOptimize(floorTick(uri));
        floorSeconds += processCPUSeconds() - before;
        state.ResumeTiming();

        before = processCPUSeconds();
        manager.syncMessages();
        pool->waitForDone();
        tickSeconds += processCPUSeconds() - before;
    }
    QCoreApplication::processEvents();
    if (manager.messages().size() != found)
        state.SkipWithError("an idle sync found something new");
    state.counters["codes"] = double(found);
    state.counters["floor_us"] = benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = floorSeconds > 0 ? tickSeconds / floorSeconds : 0;
}

// The floor alone, for comparison with other machines.
void BM_Floor(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    const auto uri = pinlet::MessagesDatabase::databaseURI();
    std::size_t rows = 0;
    for (auto _ : state)
        rows = floorTick(uri);
    state.counters["rows"] = double(rows);
}

// The reader alone: open, query, map the rows to messages, close, with its log lines.
void BM_LoadMessages(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    using namespace std::chrono;
    std::size_t rows = 0;
    for (auto _ : state)
        rows = pinlet::MessagesDatabase::loadMessagesAfterDate(floor<microseconds>(system_clock::now()) -
                                                               hours(24))
                   .size();
    state.counters["rows"] = double(rows);
}

// Opening the file and preparing the statement, without a row: the part of every sync that does
// not depend on how many messages the window holds, and that the schema's size decides.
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

// One hour of an idle application's log lines in the in-process store, which keeps one hour:
// what the store holds for them once it is full.
void BM_LogStoreHour(benchmark::State& state) {
    pinlet::LogStore store;
    const pinlet::Logger logger("pinlet.mac", "core", store);
    std::size_t entries = 0;
    for (auto _ : state) {
        store.clear();
        for (int tick = 0; tick < 3600; ++tick) {
            logger.info("messageManager.syncMessages");
            logger.info("messageManager.loadMessagesAfterDate: Attempting to load messages after %s",
                        {"2024-05-01 12:00:00 +0000"});
            logger.info("messageManager.performDatabaseOperation");
            logger.info("messageManager.performDatabaseOperation.success");
            logger.debug("messageManager.loadMessagesAfterDate: Executing query");
            logger.info("messageManager.loadMessagesAfterDate: Successfully loaded %ld messages", {300});
        }
        entries = store.size();
    }
    state.counters["entries"] = double(entries);
    state.counters["bytes_per_entry"] = double(store.memoryUsage()) / double(entries);
    state.counters["MiB"] = double(store.memoryUsage()) / (1024.0 * 1024.0);
}

void registerBenchmarks() {
    for (const int sms : {30, 300, 3000}) {
        benchmark::RegisterBenchmark("BM_IdleSync", BM_IdleSync)
            ->Arg(sms)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Floor", BM_Floor)
            ->Arg(sms)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (const int sms : {30, 300, 3000})
        benchmark::RegisterBenchmark("BM_LoadMessages", BM_LoadMessages)
            ->Arg(sms)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_OpenAndPrepare", BM_OpenAndPrepare)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_LogStoreHour", BM_LogStoreHour)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
