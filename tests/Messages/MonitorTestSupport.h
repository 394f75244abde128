#pragma once

#include "Messages/MessagesDatabase.h"
#include "Services/LogStore.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>

namespace pinlet::test {

inline MessagesDatabase::TimePoint timePoint(const QDateTime& date) {
    return MessagesDatabase::TimePoint{std::chrono::milliseconds{date.toMSecsSinceEpoch()}};
}

// The monitor's log lines in the process's store, oldest first, as "<level> <message>"; levels
// are "debug", "info" and "error".
inline QStringList monitorLogLines() {
    QStringList lines;
    for (const auto& entry : LogStore::shared().entriesSince({})) {
        const auto message = QString::fromStdString(entry.message);
        if (!message.startsWith(QStringLiteral("messageManager.")))
            continue;
        const char* level = entry.level == LogLevel::Debug  ? "debug"
                            : entry.level == LogLevel::Info ? "info"
                                                            : "error";
        lines << QString::fromLatin1(level) + QLatin1Char(' ') + message;
    }
    return lines;
}

} // namespace pinlet::test
