#pragma once

#include "Foundation/LogStore.h"

#include <QStringList>

#include <cstddef>
#include <string_view>
#include <vector>

namespace pinlet::test {

// Reads back what the process logged to its own store after a mark. Lines read
// "<Level>: <message>", the levels being "Debug", "Info" and "Error".
class LogProbe {
public:
    LogProbe() { mark(); }

    // From now on: later reads see only what is logged after this call.
    void mark() { mark_ = LogStore::shared().size(); }

    // The entries logged since the mark, oldest first.
    std::vector<LogEntry> entries() const;
    // Their lines, oldest first; with `prefixes`, only those whose message starts with one of them.
    QStringList lines(const QStringList& prefixes = {}) const;
    QStringList lines(const QString& prefix) const { return lines(QStringList{prefix}); }
    // How many entries since the mark have exactly this message.
    int count(std::string_view message) const;

    static QString levelName(LogLevel level);

private:
    std::size_t mark_ = 0;
};

} // namespace pinlet::test
