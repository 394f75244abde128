#include "Foundation/LogStore.h"

#include <algorithm>
#include <cstring>

namespace pinlet {

namespace {

constexpr std::size_t blockSize = 64 * 1024;

// An entry as it lies in a block: this header, then the message's bytes.
struct Header {
    std::int64_t date; // system_clock ticks since the epoch
    std::int32_t level;
    std::uint16_t source;
    std::uint32_t length;
};
constexpr std::size_t headerSize =
    sizeof(Header::date) + sizeof(Header::level) + sizeof(Header::source) + sizeof(Header::length);

Header readHeader(const char* at) {
    Header header{};
    std::memcpy(&header.date, at, sizeof header.date);
    at += sizeof header.date;
    std::memcpy(&header.level, at, sizeof header.level);
    at += sizeof header.level;
    std::memcpy(&header.source, at, sizeof header.source);
    at += sizeof header.source;
    std::memcpy(&header.length, at, sizeof header.length);
    return header;
}

void writeHeader(char* at, const Header& header) {
    std::memcpy(at, &header.date, sizeof header.date);
    at += sizeof header.date;
    std::memcpy(at, &header.level, sizeof header.level);
    at += sizeof header.level;
    std::memcpy(at, &header.source, sizeof header.source);
    at += sizeof header.source;
    std::memcpy(at, &header.length, sizeof header.length);
}

std::chrono::system_clock::time_point dateOf(const Header& header) {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(header.date));
}

} // namespace

struct LogStore::Block {
    explicit Block(std::size_t size) : data(new char[size]), capacity(size) {}
    std::unique_ptr<char[]> data;
    std::size_t capacity;
    std::size_t used = 0;
};

LogStore::LogStore() = default;
LogStore::~LogStore() = default;

LogStore& LogStore::shared() {
    static LogStore store;
    return store;
}

void LogStore::append(const LogEntry& entry) {
    append(entry.date, entry.level, entry.subsystem, entry.category, entry.message);
}

void LogStore::append(std::chrono::system_clock::time_point date, LogLevel level, std::string_view subsystem,
                      std::string_view category, std::string_view message) {
    const std::size_t length = std::min<std::size_t>(message.size(), UINT32_MAX);
    const std::size_t recordSize = headerSize + length;
    std::lock_guard lock(mutex_);
    const Header header{date.time_since_epoch().count(), static_cast<std::int32_t>(level),
                        sourceIndex(subsystem, category), static_cast<std::uint32_t>(length)};
    if (blocks_.empty() || blocks_.back()->capacity - blocks_.back()->used < recordSize) {
        blocks_.push_back(std::make_unique<Block>(std::max(blockSize, recordSize)));
        bytes_ += blocks_.back()->capacity;
    }
    Block& block = *blocks_.back();
    writeHeader(block.data.get() + block.used, header);
    std::memcpy(block.data.get() + block.used + headerSize, message.data(), length);
    block.used += recordSize;
    ++count_;
    dropExpired(date);
}

std::uint16_t LogStore::sourceIndex(std::string_view subsystem, std::string_view category) {
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        if (sources_[i].first == subsystem && sources_[i].second == category)
            return static_cast<std::uint16_t>(i);
    }
    // A process names a handful of sources; should one ever name more, the last one stands for
    // the rest rather than the store growing a table without bound.
    if (sources_.size() < UINT16_MAX)
        sources_.emplace_back(subsystem, category);
    return static_cast<std::uint16_t>(sources_.size() - 1);
}

void LogStore::dropExpired(std::chrono::system_clock::time_point newest) {
    const auto horizon = newest - retention;
    while (count_ > 0) {
        Block& front = *blocks_.front();
        const Header header = readHeader(front.data.get() + head_);
        if (dateOf(header) >= horizon && (bytes_ <= maximumBytes || blocks_.size() == 1))
            break;
        head_ += headerSize + header.length;
        --count_;
        if (head_ == front.used && blocks_.size() > 1) {
            bytes_ -= front.capacity;
            blocks_.pop_front();
            head_ = 0;
        }
    }
    if (count_ == 0) {
        while (blocks_.size() > 1) {
            bytes_ -= blocks_.front()->capacity;
            blocks_.pop_front();
        }
        if (!blocks_.empty())
            blocks_.front()->used = 0;
        head_ = 0;
    }
}

std::vector<LogEntry> LogStore::entriesSince(std::chrono::system_clock::time_point since) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> entries;
    std::size_t offset = head_;
    for (const auto& block : blocks_) {
        while (offset < block->used) {
            const char* at = block->data.get() + offset;
            const Header header = readHeader(at);
            offset += headerSize + header.length;
            if (dateOf(header) < since)
                continue;
            const auto& [subsystem, category] = sources_[header.source];
            entries.push_back(LogEntry{dateOf(header), static_cast<LogLevel>(header.level), subsystem,
                                       category, std::string(at + headerSize, header.length)});
        }
        offset = 0;
    }
    return entries;
}

std::size_t LogStore::size() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::size_t LogStore::memoryUsage() const {
    std::lock_guard lock(mutex_);
    return bytes_ + blocks_.size() * sizeof(Block);
}

void LogStore::clear() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
    head_ = 0;
    count_ = 0;
    bytes_ = 0;
}

} // namespace pinlet
