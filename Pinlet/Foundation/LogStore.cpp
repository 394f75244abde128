#include "Foundation/LogStore.h"

#include <algorithm>

namespace pinlet {

LogStore& LogStore::shared() {
    static LogStore store;
    return store;
}

void LogStore::append(LogEntry entry) {
    const auto horizon = entry.date - retention;
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    while (!entries_.empty() && (entries_.size() > maximumEntries || entries_.front().date < horizon))
        entries_.pop_front();
}

std::vector<LogEntry> LogStore::entriesSince(std::chrono::system_clock::time_point since) const {
    std::lock_guard lock(mutex_);
    // Entries are appended in time order, so the first one at or after `since` splits the deque.
    auto first = std::partition_point(entries_.begin(), entries_.end(),
                                      [since](const LogEntry& e) { return e.date < since; });
    return {first, entries_.end()};
}

std::size_t LogStore::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void LogStore::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace pinlet
