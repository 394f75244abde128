#include "Messages/SyncThread.h"

#include <algorithm>

namespace pinlet {

SyncThread::SyncThread() : thread_([this] { run(); }) {}

SyncThread::~SyncThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SyncThread::start(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Woken after the lock is let go, so that the thread does not wake only to wait for it.
    wake_.notify_one();
}

SyncThread::TickerId SyncThread::startTicking(std::chrono::milliseconds interval,
                                              std::function<void()> tick) {
    TickerId id;
    {
        const std::lock_guard lock(mutex_);
        id = ++lastTickerId_;
        tickers_.push_back(Ticker{id, interval, Clock::now() + interval,
                                  std::make_shared<const std::function<void()>>(std::move(tick))});
    }
    wake_.notify_one();
    return id;
}

void SyncThread::stopTicking(TickerId id) {
    const std::lock_guard lock(mutex_);
    std::erase_if(tickers_, [id](const Ticker& ticker) { return ticker.id == id; });
    // The thread finds out when it next wakes; a wait for a removed ticker's time ends in nothing.
}

void SyncThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::function<void()> task;
        std::shared_ptr<const std::function<void()>> tick;
        if (stopping_)
            return;
        if (!tasks_.empty()) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
        } else {
            const auto next = std::ranges::min_element(tickers_, {}, &Ticker::due);
            if (next == tickers_.end()) {
                wake_.wait(lock);
                continue;
            }
            const auto now = Clock::now();
            if (now < next->due) {
                wake_.wait_until(lock, next->due);
                continue; // whatever woke it, the choice is made afresh
            }
            next->due += next->interval;
            if (next->due <= now)
                next->due = now + next->interval;
            tick = next->tick;
        }
        lock.unlock();
        if (task)
            task();
        else
            (*tick)();
        task = nullptr;
        tick.reset();
        lock.lock();
    }
}

} // namespace pinlet
