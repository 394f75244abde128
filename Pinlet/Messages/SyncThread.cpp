#include "Messages/SyncThread.h"

namespace pinlet {

SyncThread& SyncThread::shared() {
    static SyncThread thread;
    return thread;
}

SyncThread::SyncThread() : thread_([this] { run(); }) {}

SyncThread::~SyncThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    taskReady_.notify_one();
    thread_.join();
}

void SyncThread::start(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Woken after the lock is let go, so that the thread does not wake only to wait for it.
    taskReady_.notify_one();
}

bool SyncThread::waitForDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [this] { return tasks_.empty() && !busy_; });
}

void SyncThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        taskReady_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return; // stopping, and nothing left to run
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
        busy_ = false;
        if (tasks_.empty())
            done_.notify_all();
    }
}

} // namespace pinlet
