#pragma once

#include "Foundation/LogStore.h"
#include "Foundation/StandardErrorLog.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Named here rather than included: Extraction, which has no Qt, logs through this header.
class QLoggingCategory;

namespace pinlet {

// One interpolated value of a log line. The format specifier decides its privacy: "%s" (a text)
// and "%@" (an error value) are private, "%ld" (an integer) and "%{bool}d" (a Boolean, written
// true or false) are public.
class LogArg {
public:
    enum class Kind { text, error, integer, boolean };

    LogArg(const char* text) : kind_(Kind::text), text_(text ? text : "") {}
    LogArg(std::string_view text) : kind_(Kind::text), text_(text) {}
    LogArg(const std::string& text) : kind_(Kind::text), text_(text) {}
    LogArg(bool value) : kind_(Kind::boolean), text_(value ? "true" : "false") {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) LogArg(T value)
        : kind_(Kind::integer), text_(std::to_string(value)) {}

    // An error value for "%@": shown by its description.
    static LogArg error(std::string_view description) { return LogArg(Kind::error, description); }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

private:
    LogArg(Kind kind, std::string_view text) : kind_(kind), text_(text) {}
    Kind kind_;
    std::string text_;
};

// A line composed twice: in full for the in-process store, and with private values replaced by
// "<private>" for anything that leaves the process.
struct ComposedLogLine {
    std::string full;
    std::string redacted;
};

ComposedLogLine composeLogLine(std::string_view format, std::initializer_list<LogArg> args);

// The system's logger. Every entry goes to the in-process LogStore with its private values, for
// the Logs tab. Standard error gets a line with private values redacted, so no code or message
// text reaches a persisted log in the clear, when the Qt logging category
// "<subsystem>.<category>" ("pinlet.mac.core") is enabled for the entry's level: by default only
// errors are, as on the original platform, where info and debug entries stay in memory, and
// QT_LOGGING_RULES turns on the rest ("pinlet.*.info=true", "pinlet.*.debug=true"). Error lines
// are Qt's critical level. Repeats of a line are rate-limited there (StandardErrorLog); the
// store counts those of a flood on one entry. Copies are cheap and share one category. Usable
// from any thread.
class Logger {
public:
    Logger(std::string subsystem, std::string category, LogStore& store = LogStore::shared(),
           StandardErrorLog& errorLog = StandardErrorLog::shared());

    void debug(std::string_view format, std::initializer_list<LogArg> args = {}) const;
    void info(std::string_view format, std::initializer_list<LogArg> args = {}) const;
    void error(std::string_view format, std::initializer_list<LogArg> args = {}) const;
    void log(LogLevel level, std::string_view format, std::initializer_list<LogArg> args = {}) const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }
    // The Qt logging category that decides what reaches standard error.
    const QLoggingCategory& loggingCategory() const { return *loggingCategory_; }

private:
    std::string subsystem_;
    std::string category_;
    LogStore* store_;
    StandardErrorLog* errorLog_;
    const QLoggingCategory* loggingCategory_;
};

// The application's bundle identifier, worked out once; the subsystem of appLogger and what the
// log viewer filters by.
const std::string& loggerSubsystem();

// The one process-wide logger: subsystem loggerSubsystem(), category "core".
const Logger& appLogger();

} // namespace pinlet
