#pragma once

#include "Foundation/LogStore.h"

#include <QAbstractListModel>
#include <QColor>

#include <vector>

namespace pinlet {

// The entries the log viewer shows, one row each, in the order the store returned them.
class LogEntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        // Qt::DisplayRole is the composed message.
        timeTextRole = Qt::UserRole + 1,
        levelTextRole,
        levelColorRole,
        // How often the entry came again during a flood, counted on it instead of shown as rows
        // of their own; empty for an entry without repeats.
        repeatTextRole,
    };

    explicit LogEntryModel(QObject* parent = nullptr);

    const std::vector<LogEntry>& entries() const { return entries_; }
    void setEntries(std::vector<LogEntry> entries);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // "Undefined", "Debug", "Info", "Notice", "Error", "Fault"; "Unknown" for any other value.
    static QString levelName(LogLevel level);
    // Gray, blue, green, yellow, red, red; gray for any other value.
    static QColor levelColor(LogLevel level);
    // The time of day only, in the user's locale.
    static QString timeText(std::chrono::system_clock::time_point date);
    // "Repeated 1,234 more times until <time>", "Repeated once more at <time>"; empty for none.
    static QString repeatText(const LogEntry& entry);

private:
    std::vector<LogEntry> entries_;
};

} // namespace pinlet
