#pragma once

#include "Foundation/RepeatLimiter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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
    // Further occurrences of the same entry counted on this one during a flood, and the date of
    // the last of them.
    std::uint32_t repeats = 0;
    std::chrono::system_clock::time_point lastDate{};
};

// The process's own log store: what the Logs tab reads back, which is the last hour. It keeps
// exactly that: an entry older than `retention` before the newest one is dropped as new ones
// arrive, and the bytes held are capped, so a process that logs several lines a second for months
// holds one hour of them. Entries are packed one after another in blocks, the subsystem and
// category named once for all entries that share them, so an entry costs little more than its
// message.
//
// An entry that floods the store (the same level, source and message more than `floodBurst`
// times within `floodInterval`, as a peer refused thousands of times a second makes it) is kept
// `floodBurst` times; the rest of the flood is counted on the last of them, so that a flood of
// one line neither pushes earlier entries out nor makes the Logs tab slow. Nothing the
// application logs in its course comes near that rate. Appending and taking a snapshot are safe
// from any thread.
class LogStore {
public:
    static constexpr std::chrono::seconds retention{3600};
    // A bound for a burst far beyond anything the application logs; the oldest entries go first.
    static constexpr std::size_t maximumBytes = 32 * 1024 * 1024;
    static constexpr std::size_t floodBurst = 100;
    static constexpr std::chrono::seconds floodInterval{1};

    LogStore();
    ~LogStore();
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    static LogStore& shared();

    void append(const LogEntry& entry);
    void append(std::chrono::system_clock::time_point date, LogLevel level, std::string_view subsystem,
                std::string_view category, std::string_view message);
    // Entries dated at or after `since`, oldest first.
    std::vector<LogEntry> entriesSince(std::chrono::system_clock::time_point since) const;
    // Entries kept, repeats counted on them not included.
    std::size_t size() const;
    // The bytes the store holds for its entries, the free room of its blocks included.
    std::size_t memoryUsage() const;
    void clear();

private:
    struct Block;
    std::uint16_t sourceIndex(std::string_view subsystem, std::string_view category);
    // Where the next entry of `size` bytes goes, as a position that no other entry ever has.
    std::uint64_t nextPosition(std::size_t size) const;
    // The entry at `position`, unless it has been dropped.
    char* entryAt(std::uint64_t position);
    std::uint64_t write(std::chrono::system_clock::time_point date, LogLevel level, std::uint16_t source,
                        std::string_view message);
    void dropExpired(std::chrono::system_clock::time_point newest);

    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<Block>> blocks_;
    // Offset of the oldest kept entry in the first block.
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t bytes_ = 0;
    // The position at which the next block begins: positions grow for the life of the store.
    std::uint64_t nextBlockStart_ = 0;
    // The (subsystem, category) pairs seen, named by their index in each entry.
    std::vector<std::pair<std::string, std::string>> sources_;
    // Tells floods apart; its tags are the positions of the entries that repeats are counted on.
    RepeatLimiter floods_;
};

} // namespace pinlet
