#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace pinlet {

// The one background thread the monitor's syncs run on, one task after another. Syncs never
// overlap and come once a second, so a thread of their own serves them all; it is never taken by
// other work, and it keeps no other thread alive. Handing it a task costs no allocation beyond the
// task itself: a thread pool allocates its queue afresh for each task that finds it empty, which
// on the main thread, once a second, is what an idle tick would otherwise spend most on.
class SyncThread {
public:
    // The process's sync thread, started on first use; destroyed at exit after the tasks queued
    // by then have run. The monitor logs before it hands over its first sync, so the logger the
    // syncs use is made first and outlives this thread.
    static SyncThread& shared();

    ~SyncThread();
    SyncThread(const SyncThread&) = delete;
    SyncThread& operator=(const SyncThread&) = delete;

    // Runs `task` on the thread once the tasks handed over before it have run.
    void start(std::function<void()> task);
    // Waits until no task is queued or running; false when `timeout` passed first.
    bool waitForDone(std::chrono::milliseconds timeout);

private:
    SyncThread();
    void run();

    std::mutex mutex_;
    std::condition_variable taskReady_;
    std::condition_variable done_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace pinlet
