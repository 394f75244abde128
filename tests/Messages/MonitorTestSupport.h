#pragma once

#include "LogProbe.h"
#include "Messages/MessagesDatabase.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>

namespace pinlet::test {

inline MessagesDatabase::TimePoint timePoint(const QDateTime& date) {
    return MessagesDatabase::TimePoint{std::chrono::milliseconds{date.toMSecsSinceEpoch()}};
}

// What the case under test logged.
inline LogProbe logs;

// The monitor's log lines since the last mark, oldest first, as "<Level>: <message>".
inline QStringList monitorLogLines() {
    return logs.lines(QStringLiteral("messageManager."));
}

} // namespace pinlet::test
