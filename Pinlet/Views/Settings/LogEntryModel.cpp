/*
 * Holds a vector of log entries as a flat list model and turns each entry's fields into display
 * values on demand: the message under the display role, and the formatted time, level name, level
 * colour and repeat summary under custom roles. Nothing is cached; each data call formats afresh,
 * and setEntries replaces the whole list at once.
 */
#include "Views/Settings/LogEntryModel.h"

#include "Views/Common/FormStyle.h"

#include <QDateTime>
#include <QLocale>

namespace pinlet {

LogEntryModel::LogEntryModel(QObject* parent) : QAbstractListModel(parent) {}

void LogEntryModel::setEntries(std::vector<LogEntry> entries) {
    // A full reset rather than row inserts: attached views drop every index and ask for rowCount
    // again.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int LogEntryModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant LogEntryModel::data(const QModelIndex& index, int role) const {
    // A stale or out-of-range index yields an empty QVariant instead of reading past the vector.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const LogEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(entry.message);
    case timeTextRole:
        return timeText(entry.date);
    case levelTextRole:
        return levelName(entry.level);
    case levelColorRole:
        return levelColor(entry.level);
    case repeatTextRole:
        return repeatText(entry);
    default:
        return {};
    }
}

QString LogEntryModel::levelName(LogLevel level) {
    switch (level) {
    case LogLevel::undefined:
        return QStringLiteral("Undefined");
    case LogLevel::debug:
        return QStringLiteral("Debug");
    case LogLevel::info:
        return QStringLiteral("Info");
    case LogLevel::notice:
        return QStringLiteral("Notice");
    case LogLevel::error:
        return QStringLiteral("Error");
    case LogLevel::fault:
        return QStringLiteral("Fault");
    }
    // Reached only for a value outside the named enumerators, since each named case returns.
    return QStringLiteral("Unknown");
}

QColor LogEntryModel::levelColor(LogLevel level) {
    using formstyle::SystemColor;
    switch (level) {
    case LogLevel::undefined:
        return formstyle::systemColor(SystemColor::gray);
    case LogLevel::debug:
        return formstyle::systemColor(SystemColor::blue);
    case LogLevel::info:
        return formstyle::systemColor(SystemColor::green);
    case LogLevel::notice:
        return formstyle::systemColor(SystemColor::yellow);
    case LogLevel::error:
    // Error and fault share red.
    case LogLevel::fault:
        return formstyle::systemColor(SystemColor::red);
    }
    return formstyle::systemColor(SystemColor::gray);
}

QString LogEntryModel::timeText(std::chrono::system_clock::time_point date) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // fromMSecsSinceEpoch gives local time, so the time of day is in the user's time zone; the
    // date is dropped.
    const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds).time();
    return QLocale().toString(time, QLocale::ShortFormat);
}

QString LogEntryModel::repeatText(const LogEntry& entry) {
    if (entry.repeats == 0)
        return {};
    if (entry.repeats == 1)
        return QStringLiteral("Repeated once more at %1").arg(timeText(entry.lastDate));
    // Counts of two or more are formatted with the locale's digit grouping.
    return QStringLiteral("Repeated %1 more times until %2")
        .arg(QLocale().toString(entry.repeats), timeText(entry.lastDate));
}

} // namespace pinlet
