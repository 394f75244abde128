#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace pinlet {

// Severity of a log entry. The numeric values are those the log viewer knows (0 undefined
// to 5 fault); the application itself writes only debug, info and error.
enum class LogLevel : int { undefined = 0, debug = 1, info = 2, notice = 3, error = 4, fault = 5 };

struct LogEntry {
    std::chrono::system_clock::time_point date;
    LogLevel level = LogLevel::undefined;
    std::string subsystem;
    std::string category;
    std::string message; // composed, private values included: it never leaves the process
};

// The process's own log store: what the Logs tab reads back. Appending and taking a snapshot
// are safe from any thread. Entries older than the retention window are dropped as new ones
// arrive, and the count is capped, so the store stays bounded however chatty the process is.
class LogStore {
public:
    static constexpr std::chrono::seconds retention{2 * 3600};
    static constexpr std::size_t maximumEntries = 200'000;

    static LogStore& shared();

    void append(LogEntry entry);
    // Entries dated at or after `since`, oldest first.
    std::vector<LogEntry> entriesSince(std::chrono::system_clock::time_point since) const;
    std::size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
};

} // namespace pinlet
