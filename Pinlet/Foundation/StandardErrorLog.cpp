/*
 * Writes each logged line to standard error behind a UTC time stamp, asking the RepeatLimiter,
 * keyed by a hash of the line with the line kept as text, whether it is a repeat. Under one mutex,
 * write() gathers into a reused buffer the counts of lines whose interval has ended, then the line
 * itself unless it is suppressed, and hands it all to writeAll at once.
 */
#include "Foundation/StandardErrorLog.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace pinlet {

namespace {

// Writes e.g. "1970-01-01T00:00:01.500Z" for 1500 ms after the epoch: seconds from to_time_t, the
// milliseconds as the remainder of the epoch count by 1000.
void appendTimestamp(std::string& out, std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buffer[40];
    const auto length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(buffer + length, sizeof buffer - length, ".%03dZ", static_cast<int>(millis));
    out.append(buffer);
}

void writeAll(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop moves past what went out and writes
        // the rest.
        const auto written = ::write(STDERR_FILENO, data, left);
        if (written <= 0)
            return; // nowhere to report a broken standard error
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

StandardErrorLog::StandardErrorLog() : limiter_(burst, interval) {}

StandardErrorLog& StandardErrorLog::shared() {
    // Never destroyed, so that a line logged while the process exits still finds it.
    static auto* log = new StandardErrorLog;
    return *log;
}

void StandardErrorLog::write(std::chrono::system_clock::time_point date, std::string_view line) {
    std::lock_guard lock(mutex_);
    // Tag 0 is passed because nothing here reads it.
    const auto verdict = limiter_.check(std::hash<std::string_view>{}(line), date, 0, line);
    buffer_.clear();
    for (const auto& repeats : limiter_.takeEnded()) {
        // Ended counts carry the current line's date, the moment their end was noticed.
        appendTimestamp(buffer_, date);
        buffer_ += ' ';
        buffer_ += repeats.text;
        buffer_ += " (suppressed " + std::to_string(repeats.count) + " repeats)\n";
    }
    if (!verdict.isRepeat) {
        appendTimestamp(buffer_, date);
        buffer_ += ' ';
        buffer_ += line;
        buffer_ += '\n';
    }
    writeAll(buffer_);
}

} // namespace pinlet
