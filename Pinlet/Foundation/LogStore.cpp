/*
 * Keeps log entries as packed records in a deque of blocks, each record at a position that grows
 * for the life of the store, so a stale position can never land on a newer entry. append keys the
 * entry by level, source and message and asks the RepeatLimiter whether it is a flood repeat. A
 * repeat is counted in place on the header of the entry the limiter's tag names; anything else is
 * written as a new record. dropExpired then trims from the front by age and by byte cap, and
 * entriesSince walks the records from head_ onward. Every public method holds mutex_.
 */
#include "Foundation/LogStore.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace pinlet {

namespace {

// A record larger than this gets a block of its own size, as write does with std::max.
constexpr std::size_t blockSize = 64 * 1024;

// An entry as it lies in a block: this header, then the message's bytes.
struct Header {
    std::int64_t date = 0; // system_clock ticks since the epoch
    std::int32_t level = 0;
    std::uint16_t source = 0;
    std::uint32_t length = 0;
    std::uint32_t repeats = 0;
    std::uint32_t lastAfterMs = 0; // the last repeat, in milliseconds after `date`
};
// Fields are copied one by one with no padding: repeats lies at 8+4+2+4 = 18 and a header takes 26
// bytes.
constexpr std::size_t repeatsOffset =
    sizeof(Header::date) + sizeof(Header::level) + sizeof(Header::source) + sizeof(Header::length);
constexpr std::size_t headerSize = repeatsOffset + sizeof(Header::repeats) + sizeof(Header::lastAfterMs);

// memcpy reads each field whatever the alignment, which packed records of any message length need.
Header readHeader(const char* at) {
    Header header{};
    std::memcpy(&header.date, at, sizeof header.date);
    at += sizeof header.date;
    std::memcpy(&header.level, at, sizeof header.level);
    at += sizeof header.level;
    std::memcpy(&header.source, at, sizeof header.source);
    at += sizeof header.source;
    std::memcpy(&header.length, at, sizeof header.length);
    at += sizeof header.length;
    std::memcpy(&header.repeats, at, sizeof header.repeats);
    at += sizeof header.repeats;
    std::memcpy(&header.lastAfterMs, at, sizeof header.lastAfterMs);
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
    at += sizeof header.length;
    std::memcpy(at, &header.repeats, sizeof header.repeats);
    at += sizeof header.repeats;
    std::memcpy(at, &header.lastAfterMs, sizeof header.lastAfterMs);
}

std::chrono::system_clock::time_point dateOf(const Header& header) {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(header.date));
}

// One more occurrence of the entry at `at`, on `date`.
void countRepeat(char* at, std::chrono::system_clock::time_point date) {
    Header header = readHeader(at);
    // The count saturates rather than wrapping to zero.
    if (header.repeats == UINT32_MAX)
        return;
    ++header.repeats;
    // The clamp turns a date before the entry's own, as after a clock step back, into 0 and
    // saturates past UINT32_MAX milliseconds.
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(date - dateOf(header)).count();
    header.lastAfterMs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(after, 0, UINT32_MAX));
    // Only the two trailing fields change; date, level, source and length stay as written.
    std::memcpy(at + repeatsOffset, &header.repeats, sizeof header.repeats);
    std::memcpy(at + repeatsOffset + sizeof header.repeats, &header.lastAfterMs, sizeof header.lastAfterMs);
}

// The same level, source and message make the same entry.
std::uint64_t entryKey(LogLevel level, std::uint16_t source, std::string_view message) {
    // The level sits above the 16-bit source, so error (4) from source 3 gives 0x40003; the
    // multiplication spreads these bits before they are mixed with the message's hash.
    const std::uint64_t kind = (std::uint64_t(std::uint32_t(level)) << 16) | source;
    return std::hash<std::string_view>{}(message) ^ (kind * 0x9e3779b97f4a7c15ULL);
}

} // namespace

struct LogStore::Block {
    Block(std::size_t size, std::uint64_t position) : data(new char[size]), capacity(size), start(position) {}
    std::unique_ptr<char[]> data;
    std::size_t capacity;
    std::size_t used = 0;
    // The position of its first byte.
    std::uint64_t start;
};

// Lets floodBurst occurrences of an entry through in each floodInterval before counting the rest
// as repeats.
LogStore::LogStore() : floods_(floodBurst, floodInterval) {}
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
    // Cut so that the length fits the header's 32-bit field.
    const std::string_view text = message.substr(0, UINT32_MAX);
    std::lock_guard lock(mutex_);
    const std::uint16_t source = sourceIndex(subsystem, category);
    const std::uint64_t key = entryKey(level, source, text);
    // The tag is where this entry would be written; nextPosition and write agree, so a passed
    // entry's tag names the record write makes below.
    const auto verdict = floods_.check(key, date, nextPosition(headerSize + text.size()));
    // A repeat whose entry has since expired or been pushed out finds null here and is written
    // anew, and its position becomes the flood's tag.
    char* floodEntry = verdict.isRepeat ? entryAt(verdict.tag) : nullptr;
    if (floodEntry)
        countRepeat(floodEntry, date);
    else if (verdict.isRepeat)
        floods_.retag(key, write(date, level, source, text)); // the flood outlived its entry
    else
        write(date, level, source, text);
    // The appended date serves as the newest, so retention is measured from it.
    dropExpired(date);
}

// Either the free room at the end of the last block, or the start of the block write will add.
std::uint64_t LogStore::nextPosition(std::size_t size) const {
    if (!blocks_.empty() && blocks_.back()->capacity - blocks_.back()->used >= size)
        return blocks_.back()->start + blocks_.back()->used;
    return nextBlockStart_;
}

char* LogStore::entryAt(std::uint64_t position) {
    // A position below the head of the first block belongs to a dropped entry.
    if (count_ == 0 || position < blocks_.front()->start + head_)
        return nullptr;
    // Newest block first: the first whose start is not above the position holds it, if the
    // position is within its used bytes. With blocks starting at 0 and 65536, position 70000 is
    // offset 4464 of the second.
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
        if (position >= (*block)->start)
            return position < (*block)->start + (*block)->used
                       ? (*block)->data.get() + (position - (*block)->start)
                       : nullptr;
    }
    return nullptr;
}

std::uint64_t LogStore::write(std::chrono::system_clock::time_point date, LogLevel level,
                              std::uint16_t source, std::string_view message) {
    const std::size_t recordSize = headerSize + message.size();
    const std::uint64_t position = nextPosition(recordSize);
    // Advancing nextBlockStart_ by the whole capacity keeps every position unique even though a
    // block's tail may stay unused.
    if (blocks_.empty() || blocks_.back()->capacity - blocks_.back()->used < recordSize) {
        blocks_.push_back(std::make_unique<Block>(std::max(blockSize, recordSize), nextBlockStart_));
        nextBlockStart_ += blocks_.back()->capacity;
        bytes_ += blocks_.back()->capacity;
    }
    Block& block = *blocks_.back();
    // repeats and lastAfterMs start at zero from Header's defaults.
    const Header header{.date = date.time_since_epoch().count(),
                        .level = static_cast<std::int32_t>(level),
                        .source = source,
                        .length = static_cast<std::uint32_t>(message.size())};
    writeHeader(block.data.get() + block.used, header);
    std::memcpy(block.data.get() + block.used + headerSize, message.data(), message.size());
    block.used += recordSize;
    ++count_;
    return position;
}

std::uint16_t LogStore::sourceIndex(std::string_view subsystem, std::string_view category) {
    // A linear search, with the table bounded at UINT16_MAX pairs.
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
        // The oldest entry stays once it is within retention and the bytes are within the cap;
        // with one block left, only age drops entries, since a lone block is never freed here.
        if (dateOf(header) >= horizon && (bytes_ <= maximumBytes || blocks_.size() == 1))
            break;
        head_ += headerSize + header.length;
        --count_;
        // A block is freed once its last record is dropped, but never the last block, which stays
        // for reuse.
        if (head_ == front.used && blocks_.size() > 1) {
            bytes_ -= front.capacity;
            blocks_.pop_front();
            head_ = 0;
        }
    }
    // An empty store keeps one block, moved past every position handed out so far.
    if (count_ == 0) {
        while (blocks_.size() > 1) {
            bytes_ -= blocks_.front()->capacity;
            blocks_.pop_front();
        }
        if (!blocks_.empty()) {
            // Reused under new positions, so that none names an entry it no longer holds.
            blocks_.front()->used = 0;
            blocks_.front()->start = nextBlockStart_;
            nextBlockStart_ += blocks_.front()->capacity;
        }
        head_ = 0;
    }
}

std::vector<LogEntry> LogStore::entriesSince(std::chrono::system_clock::time_point since) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> entries;
    // Only the first block starts at head_; later blocks are read from offset zero.
    std::size_t offset = head_;
    for (const auto& block : blocks_) {
        while (offset < block->used) {
            const char* at = block->data.get() + offset;
            const Header header = readHeader(at);
            offset += headerSize + header.length;
            // Every record is read rather than stopping at the first new one, since append(const
            // LogEntry&) takes any date and records need not be in date order.
            if (dateOf(header) < since)
                continue;
            const auto& [subsystem, category] = sources_[header.source];
            // The last repeat's date is rebuilt from the millisecond offset kept in the header.
            entries.push_back(LogEntry{dateOf(header), static_cast<LogLevel>(header.level), subsystem,
                                       category, std::string(at + headerSize, header.length), header.repeats,
                                       dateOf(header) + std::chrono::milliseconds(header.lastAfterMs)});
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
    // Adds each block's own bookkeeping; the sources table and the deque are not counted.
    return bytes_ + blocks_.size() * sizeof(Block);
}

void LogStore::clear() {
    std::lock_guard lock(mutex_);
    // nextBlockStart_ and sources_ stay, so positions handed out before a clear are never reused
    // after it.
    blocks_.clear();
    head_ = 0;
    count_ = 0;
    bytes_ = 0;
    floods_ = RepeatLimiter(floodBurst, floodInterval);
}

} // namespace pinlet
