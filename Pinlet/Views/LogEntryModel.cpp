/*
 * Exposes a vector of log entries as a flat Qt list model. The message is the display text, and
 * custom roles give a localized short time, a level name and a level colour. setEntries replaces
 * the whole list inside a model reset, so attached views drop every row and read the rows again.
 */
#include "LogEntryModel.h"

#include "FormStyle.h"

#include <QDateTime>
#include <QLocale>

namespace pinlet {

LogEntryModel::LogEntryModel(QObject* parent) : QAbstractListModel(parent) {}

void LogEntryModel::setEntries(std::vector<LogEntry> entries) {
    beginResetModel();
    // The vector is moved in. The reset brackets keep views from using indexes into the old list.
    entries_ = std::move(entries);
    endResetModel();
}

int LogEntryModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child level, which a flat list does not have, so it gets 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant LogEntryModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row out of range gives an empty QVariant instead of reading past the
    // vector.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const LogEntry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // QString::fromStdString reads the message as UTF-8.
        return QString::fromStdString(entry.message);
    case TimeTextRole:
        return timeText(entry.date);
    case LevelTextRole:
        return levelName(entry.level);
    case LevelColorRole:
        return levelColor(entry.level);
    default:
        return {};
    }
}

QString LogEntryModel::levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Undefined:
        return QStringLiteral("Undefined");
    case LogLevel::Debug:
        return QStringLiteral("Debug");
    case LogLevel::Info:
        return QStringLiteral("Info");
    case LogLevel::Notice:
        return QStringLiteral("Notice");
    case LogLevel::Error:
        return QStringLiteral("Error");
    case LogLevel::Fault:
        return QStringLiteral("Fault");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("Unknown");
}

QColor LogEntryModel::levelColor(LogLevel level) {
    using formstyle::SystemColor;
    switch (level) {
    case LogLevel::Undefined:
        return formstyle::systemColor(SystemColor::Gray);
    case LogLevel::Debug:
        return formstyle::systemColor(SystemColor::Blue);
    case LogLevel::Info:
        return formstyle::systemColor(SystemColor::Green);
    case LogLevel::Notice:
        return formstyle::systemColor(SystemColor::Yellow);
    case LogLevel::Error:
    // Error and Fault share red, so colour alone does not tell them apart; the level name does.
    case LogLevel::Fault:
        return formstyle::systemColor(SystemColor::Red);
    }
    return formstyle::systemColor(SystemColor::Gray);
}

QString LogEntryModel::timeText(std::chrono::system_clock::time_point date) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // fromMSecsSinceEpoch gives local time. Only the time of day is kept, so entries from
    // different days can show the same text.
    const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds).time();
    // The default locale's short format, for example "14:05" or "2:05 PM".
    return QLocale().toString(time, QLocale::ShortFormat);
}

} // namespace pinlet
