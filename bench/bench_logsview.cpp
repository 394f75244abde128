// What opening the Logs tab costs: the read of the store and the layout of its rows, which the
// list does for every row to know its height. On two stores: an hour of an idle application (six
// lines a second, as the store keeps every level: 21,600 entries), and that hour ending in a
// 30-second flood of a peer refused for its Origin (5,000 refusals a second, three lines each, as
// the application logs them). The floor is the bare read of the hour's entries out of the store.
#include "RunBenchmarks.h"

#include "Foundation/LogStore.h"
#include "Foundation/Logger.h"
#include "Views/Settings/LogsView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono;
using pinlet::LogLevel;
using pinlet::LogStore;

constexpr seconds floodLength{30};
constexpr int refusalsPerSecond = 5'000;

void fillStore(bool withFlood) {
    LogStore& store = LogStore::shared();
    store.clear();
    const std::string& subsystem = pinlet::loggerSubsystem();
    const auto end = system_clock::now();
    const auto start = end - hours(1);
    const auto idleEnd = withFlood ? end - floodLength : end;
    for (auto second = start; second < idleEnd; second += seconds(1)) {
        const auto at = [&](int line) { return second + milliseconds(line); };
        store.append(at(0), LogLevel::info, subsystem, "core", "messageManager.syncMessages");
        store.append(at(1), LogLevel::info, subsystem, "core",
                     "messageManager.loadMessagesAfterDate: Attempting to load messages after " +
                         std::to_string(duration_cast<seconds>(second.time_since_epoch()).count()));
        store.append(at(2), LogLevel::info, subsystem, "core", "messageManager.performDatabaseOperation");
        store.append(at(3), LogLevel::info, subsystem, "core",
                     "messageManager.performDatabaseOperation.success");
        store.append(at(4), LogLevel::debug, subsystem, "core",
                     "messageManager.loadMessagesAfterDate: Executing query");
        store.append(at(5), LogLevel::info, subsystem, "core",
                     "messageManager.loadMessagesAfterDate: Successfully loaded 30 messages");
    }
    if (!withFlood)
        return;
    const std::array<std::pair<LogLevel, std::string>, 3> refusal{{
        {LogLevel::info, "browserManager.webSocketDidConnect"},
        {LogLevel::error,
         "browserManager.webSocketDidConnect.error: Connection rejected - not from chrome extension"},
        {LogLevel::info, "browserManager.webSocketDidDisconnect: Client Unknown disconnected"},
    }};
    const auto every = duration_cast<system_clock::duration>(seconds(1)) / refusalsPerSecond;
    for (int i = 0; i < refusalsPerSecond * floodLength.count(); ++i) {
        for (const auto& [level, message] : refusal)
            store.append(idleEnd + every * i, level, subsystem, "core", message);
    }
}

// From fetchLogs() to every row laid out, as the tab does each time it comes on screen.
void BM_OpenLogsTab(benchmark::State& state) {
    fillStore(state.range(0) != 0);
    pinlet::LogsView view;
    view.resize(600, 520);
    QEventLoop loop;
    QObject::connect(&view, &pinlet::LogsView::fetchFinished, &loop, &QEventLoop::quit);
    view.show();
    loop.exec();
    for (auto _ : state) {
        view.fetchLogs();
        loop.exec();
        view.listView()->doItemsLayout();
    }
    state.counters["rows"] = double(view.logs().size());
}

// The longest the window does not answer while the tab opens: the gaps between the ticks of a
// timer that fires as often as the event loop lets it, from fetchLogs() until the last row has
// its place.
void BM_LongestStallOpeningLogsTab(benchmark::State& state) {
    fillStore(state.range(0) != 0);
    pinlet::LogsView view;
    view.resize(600, 520);
    QEventLoop loop;
    const auto fetched = QObject::connect(&view, &pinlet::LogsView::fetchFinished, &loop, &QEventLoop::quit);
    view.show();
    loop.exec();
    QObject::disconnect(fetched);
    QListView* list = view.listView();
    for (auto _ : state) {
        bool arrived = false;
        const auto arrival =
            QObject::connect(&view, &pinlet::LogsView::fetchFinished, [&] { arrived = true; });
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longest = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.nsecsElapsed() - lastTick);
            // Asking for the last row's place lays out whatever is still waiting, which counts
            // as time the window does not answer too.
            const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
            const bool laidOut = arrived && last.isValid() && !list->visualRect(last).isEmpty();
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
            if (laidOut)
                loop.quit();
        });
        clock.start();
        ticker.start(0);
        view.fetchLogs();
        loop.exec();
        ticker.stop();
        QObject::disconnect(arrival);
        state.SetIterationTime(double(longest) / 1e9);
    }
    state.counters["rows"] = double(view.logs().size());
}

void BM_Floor_ReadStore(benchmark::State& state) {
    fillStore(state.range(0) != 0);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto entries = LogStore::shared().entriesSince(system_clock::now() - hours(1));
        rows = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["rows"] = double(rows);
}

BENCHMARK(BM_OpenLogsTab)->ArgName("flood")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongestStallOpeningLogsTab)
    ->ArgName("flood")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Floor_ReadStore)->ArgName("flood")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return pinlet::bench::runBenchmarks(argc, argv);
}
