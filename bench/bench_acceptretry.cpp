// What the WebSocket server costs while its process is out of descriptors and a connection waits
// to be accepted: it retries the accept once a retry interval (a second by default) rather than
// at once and forever, as QTcpServer does. Measured as processor time of the whole process per
// second of waiting, beside the floor: a thread with an event loop that wakes as often and does
// nothing else.
#include "DescriptorDrought.h"
#include "RunBenchmarks.h"
#include "WebSocketTestClient.h"

#include "WebSocket/WebSocketServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr std::chrono::seconds waited{1};

void waitOneSecond(QEventLoop& loop) {
    QTimer::singleShot(waited, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_ServerOutOfDescriptors(benchmark::State& state) {
    pinlet::WebSocketServer server;
    if (!server.start(0))
        return state.SkipWithError("the server did not start");
    QEventLoop loop;
    QObject::connect(&server, &pinlet::WebSocketServer::connectionsRefused, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    pinlet::test::WebSocketTestClient waiting;
    pinlet::test::DescriptorDrought drought(1); // the client's own socket
    if (!waiting.connectToServer(server.serverPort()))
        return state.SkipWithError("the client did not connect");
    // Until the server has found that it cannot accept.
    QTimer::singleShot(std::chrono::seconds(20), &loop, &QEventLoop::quit);
    loop.exec();
    for (auto _ : state)
        waitOneSecond(loop);
}

void BM_Floor_ThreadWakingAsOften(benchmark::State& state) {
    const pinlet::WebSocketServer::Limits limits;
    QThread thread;
    QTimer timer;
    timer.setInterval(limits.acceptRetryMs);
    timer.moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, &timer, qOverload<>(&QTimer::start));
    thread.start();
    QEventLoop loop;
    for (auto _ : state)
        waitOneSecond(loop);
    QMetaObject::invokeMethod(&timer, &QTimer::stop, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

BENCHMARK(BM_ServerOutOfDescriptors)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_ThreadWakingAsOften)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return pinlet::bench::runBenchmarks(argc, argv);
}
