// The cost of one idle monitor tick (nothing new to examine) on a realistic Messages database of
// 100,000 messages, beside the floor: the bare work every tick must do, open the file read-only,
// prepare the statement, bind, step through the window's SMS rows, finalize and close. The argument
// is the number of SMS in the last 24 hours: 30 for a typical user, 300 for a heavy one, 3,000 for
// a shared business number. Both ticks are paced by a timer and measured as CPU of the whole
// process, wake-ups included, since the sync runs on a thread of its own; the report ends with their
// ratio for each window.
#include "RealisticChatDatabase.h"

#include "Extraction/OTPParser.h"
#include "Foundation/LogStore.h"
#include "Foundation/Logger.h"
#include "Messages/MessageManager.h"
#include "Messages/MessagesDatabase.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

constexpr std::chrono::milliseconds tickInterval{50};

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

// An idle tick of the listening monitor, start to end, paced by its own clock as in the
// application (every 50 ms here rather than every second, to gather enough ticks): the sync
// thread's wake-up and the sync of a window in which every message has been examined. Each
// iteration sleeps one interval while the monitor ticks, so the process's CPU per iteration is
// that of one tick (a little more, as sleeps overrun and iterations come slightly slower than
// ticks), with the sleeper's own wake-up standing in for the floor's timer.
void BM_IdleTick(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    pinlet::MessageManager manager(std::make_unique<pinlet::OTPParser>(), tickInterval);
    QEventLoop loop;
    QObject::connect(&manager, &pinlet::MessageManager::syncFinished, &loop, &QEventLoop::quit);
    manager.startListening(); // the first sync examines the window once; every later one is idle
    loop.exec();
    const auto found = manager.messages().size();
    for (auto _ : state)
        std::this_thread::sleep_for(tickInterval);
    QCoreApplication::processEvents();
    if (manager.messages().size() != found)
        state.SkipWithError("an idle sync found something new");
    state.counters["codes"] = double(found);
}

// The floor paced the same way: a timer on the main thread, and at each tick only what any sync
// of the window must do.
void BM_FloorTick(benchmark::State& state) {
    if (!useDatabase(int(state.range(0))))
        return state.SkipWithError("no database");
    const auto uri = pinlet::MessagesDatabase::databaseURI();
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(tickInterval);
    std::size_t rows = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        rows = floorTick(uri);
        loop.quit();
    });
    timer.start();
    for (auto _ : state)
        loop.exec();
    state.counters["rows"] = double(rows);
}

// The floor with nothing around it, run back to back.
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

// Prints the ordinary console report, then each idle tick over the floor tick of the same window.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const auto name = run.benchmark_name();
            const double cpu = run.GetAdjustedCPUTime();
            for (const char* kind : {"BM_IdleTick/", "BM_FloorTick/"}) {
                if (name.starts_with(kind))
                    (kind[3] == 'I' ? idle_ : floor_)[name.substr(std::strlen(kind))] = cpu;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto& out = GetOutputStream();
        out << "\nIdle tick / floor tick, CPU of the process per tick:\n";
        for (const auto& [arguments, idle] : idle_) {
            const auto floor = floor_.find(arguments);
            if (floor == floor_.end() || floor->second <= 0)
                continue;
            out << "  " << arguments.substr(0, arguments.find('/')) << " SMS: " << idle << " / "
                << floor->second << " = " << idle / floor->second << '\n';
        }
    }

private:
    std::map<std::string, double> idle_;
    std::map<std::string, double> floor_;
};

void registerBenchmarks() {
    for (const int sms : {30, 300, 3000}) {
        benchmark::RegisterBenchmark("BM_IdleTick", BM_IdleTick)
            ->Arg(sms)
            ->MeasureProcessCPUTime()
            ->MinTime(5)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_FloorTick", BM_FloorTick)
            ->Arg(sms)
            ->MeasureProcessCPUTime()
            ->MinTime(5)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const int sms : {30, 300, 3000}) {
        benchmark::RegisterBenchmark("BM_Floor", BM_Floor)
            ->Arg(sms)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_LoadMessages", BM_LoadMessages)
            ->Arg(sms)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_OpenAndPrepare", BM_OpenAndPrepare)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_LogStoreHour", BM_LogStoreHour)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    // As the application sets SQLite up; the floors below run with the same setting.
    pinlet::MessagesDatabase::configureLibrary();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
