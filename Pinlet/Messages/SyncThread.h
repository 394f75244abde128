#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pinlet {

// A thread of the monitor's own that runs its work one after another: the tasks handed to it and
// the ticks of its clocks. It is never taken by other work and keeps no other thread alive.
//
// The clock is here rather than on the main thread so that an idle second costs one wake-up, of
// this thread, instead of two: a tick that finds nothing new has nothing to tell the main thread.
class SyncThread {
public:
    using TickerId = std::uint64_t;

    SyncThread();
    // Starts no queued task and no tick any more, waits for the one running and joins the thread.
    // Its owner asks a task that may run long to end first.
    ~SyncThread();
    SyncThread(const SyncThread&) = delete;
    SyncThread& operator=(const SyncThread&) = delete;

    // Runs `task` on the thread once the tasks handed over before it have run.
    void start(std::function<void()> task);

    // Runs `tick` on the thread every `interval`, the first time one interval from now, until
    // stopTicking(). Like a precise timer's, each period counts from the last one's due time. A
    // tick never overlaps a task or another tick: one that comes due while the thread is busy runs
    // as soon as it is free, and the periods that passed meanwhile are skipped, not made up.
    TickerId startTicking(std::chrono::milliseconds interval, std::function<void()> tick);
    // No tick of the ticker starts after this returns; one running now finishes.
    void stopTicking(TickerId id);

private:
    using Clock = std::chrono::steady_clock;
    struct Ticker {
        TickerId id;
        Clock::duration interval;
        Clock::time_point due;
        std::shared_ptr<const std::function<void()>> tick;
    };

    void run();

    std::mutex mutex_;
    // Raised for a new task, a change of tickers and the end.
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<Ticker> tickers_;
    TickerId lastTickerId_ = 0;
    bool stopping_ = false;
    // Started last, once everything it uses is there.
    std::thread thread_;
};

} // namespace pinlet
