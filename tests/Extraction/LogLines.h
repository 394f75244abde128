#pragma once

#include "Services/LogStore.h"

#include <QStringList>

#include <chrono>

namespace pinlet::test {

// The entries of the process's log store, oldest first, as "Level: message"; tests clear the
// store before each case so that these are the case's own lines.
inline QStringList logLines() {
    QStringList lines;
    for (const auto& entry : LogStore::shared().entriesSince(std::chrono::system_clock::time_point{})) {
        const char* level = entry.level == LogLevel::Debug   ? "Debug"
                            : entry.level == LogLevel::Info  ? "Info"
                            : entry.level == LogLevel::Error ? "Error"
                                                             : "Other";
        lines << QString::fromLatin1(level) + QStringLiteral(": ") + QString::fromStdString(entry.message);
    }
    return lines;
}

} // namespace pinlet::test
