/*
 * Lets a test read back only the log entries written after a mark. The mark is a count of the
 * shared LogStore's entries. Each read fetches the whole store and drops that many from the front.
 */
#include "LogProbe.h"

#include <algorithm>
#include <chrono>

namespace pinlet::test {

std::vector<LogEntry> LogProbe::entries() const {
    // A default time_point is the clock's epoch, so every stored entry is returned.
    auto all = LogStore::shared().entriesSince(std::chrono::system_clock::time_point{});
    // If the store holds fewer entries than the mark, the result is empty rather than out of
    // range.
    all.erase(all.begin(), all.begin() + std::ptrdiff_t(std::min(mark_, all.size())));
    return all;
}

QStringList LogProbe::lines(const QStringList& prefixes) const {
    QStringList lines;
    for (const auto& entry : entries()) {
        const auto message = QString::fromStdString(entry.message);
        const bool wanted =
            prefixes.isEmpty() || std::any_of(prefixes.begin(), prefixes.end(),
                                              [&](const QString& p) { return message.startsWith(p); });
        if (wanted)
            lines << levelName(entry.level) + QStringLiteral(": ") + message;
    }
    return lines;
}

int LogProbe::count(std::string_view message) const {
    const auto all = entries();
    // Exact equality, so a message with extra text is not counted.
    return int(std::count_if(all.begin(), all.end(),
                             [&](const LogEntry& entry) { return entry.message == message; }));
}

QString LogProbe::levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("Debug");
    case LogLevel::info:
        return QStringLiteral("Info");
    case LogLevel::error:
        return QStringLiteral("Error");
    default:
        // Levels other than the three named are reported as "Other".
        return QStringLiteral("Other");
    }
}

} // namespace pinlet::test
