#include "Foundation/Logger.h"

#include "pinlet/BuildConfig.h"

#include <QLoggingCategory>

#include <map>
#include <memory>
#include <mutex>

namespace pinlet {

namespace {

struct Specifier {
    std::string_view text;
    bool isPrivate;
};

constexpr Specifier specifiers[] = {
    {"%{bool}d", false},
    {"%ld", false},
    {"%s", true},
    {"%@", true},
};

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "Debug";
    case LogLevel::info:
        return "Info";
    case LogLevel::notice:
        return "Notice";
    case LogLevel::error:
        return "Error";
    case LogLevel::fault:
        return "Fault";
    case LogLevel::undefined:
        break;
    }
    return "Undefined";
}

// Composes the line in full into `full` and, unless it is null, with private values redacted into
// `redacted`.
void compose(std::string_view format, std::initializer_list<LogArg> args, std::string& full,
             std::string* redacted) {
    const auto append = [&](std::string_view fullText, std::string_view redactedText) {
        full.append(fullText);
        if (redacted)
            redacted->append(redactedText);
    };
    auto arg = args.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        const auto percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            append(format.substr(i), format.substr(i));
            break;
        }
        append(format.substr(i, percent - i), format.substr(i, percent - i));
        const auto rest = format.substr(percent);
        const Specifier* matched = nullptr;
        for (const auto& specifier : specifiers) {
            if (rest.starts_with(specifier.text)) {
                matched = &specifier;
                break;
            }
        }
        if (!matched || arg == args.end()) {
            // A lone percent sign, or a specifier without a value, is written as it stands.
            const auto length = matched ? matched->text.size() : 1;
            append(rest.substr(0, length), rest.substr(0, length));
            i = percent + length;
            continue;
        }
        append(arg->text(),
               matched->isPrivate ? std::string_view("<private>") : std::string_view(arg->text()));
        ++arg;
        i = percent + matched->text.size();
    }
}

QtMsgType messageType(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return QtDebugMsg;
    case LogLevel::error:
    case LogLevel::fault:
        return QtCriticalMsg;
    case LogLevel::undefined:
    case LogLevel::info:
    case LogLevel::notice:
        break;
    }
    return QtInfoMsg;
}

// One Qt logging category per name, made on first use and kept for the life of the process (Qt
// keeps a pointer to its name), so that loggers can be copied freely and log during shutdown.
const QLoggingCategory& loggingCategoryNamed(const std::string& name) {
    struct Named {
        explicit Named(std::string text) : name(std::move(text)), category(name.c_str(), QtWarningMsg) {}
        const std::string name;
        const QLoggingCategory category;
    };
    static std::mutex mutex;
    static auto* categories = new std::map<std::string, std::unique_ptr<Named>, std::less<>>;
    std::lock_guard lock(mutex);
    auto& named = (*categories)[name];
    if (!named)
        named = std::make_unique<Named>(name);
    return named->category;
}

} // namespace

ComposedLogLine composeLogLine(std::string_view format, std::initializer_list<LogArg> args) {
    ComposedLogLine line;
    line.full.reserve(format.size() + 32);
    line.redacted.reserve(format.size() + 32);
    compose(format, args, line.full, &line.redacted);
    return line;
}

Logger::Logger(std::string subsystem, std::string category, LogStore& store, StandardErrorLog& errorLog)
    : subsystem_(std::move(subsystem)),
      category_(std::move(category)),
      store_(&store),
      errorLog_(&errorLog),
      loggingCategory_(&loggingCategoryNamed(subsystem_ + '.' + category_)) {}

void Logger::debug(std::string_view format, std::initializer_list<LogArg> args) const {
    log(LogLevel::debug, format, args);
}

void Logger::info(std::string_view format, std::initializer_list<LogArg> args) const {
    log(LogLevel::info, format, args);
}

void Logger::error(std::string_view format, std::initializer_list<LogArg> args) const {
    log(LogLevel::error, format, args);
}

void Logger::log(LogLevel level, std::string_view format, std::initializer_list<LogArg> args) const {
    const auto now = std::chrono::system_clock::now();
    // Reused by every line of this thread: an entry costs no allocation beyond its room in the store.
    thread_local std::string full;
    full.clear();
    if (loggingCategory_->isEnabled(messageType(level))) {
        std::string redacted;
        compose(format, args, full, &redacted);
        errorLog_->write(now, subsystem_ + '[' + category_ + "] " + levelName(level) + ": " + redacted);
    } else {
        compose(format, args, full, nullptr);
    }
    store_->append(now, level, subsystem_, category_, full);
}

const std::string& loggerSubsystem() {
    // A build without a bundle identifier still logs, under the executable's own name.
    static const std::string subsystem =
        std::string_view(build::bundleIdentifier).empty() ? std::string("pinlet") : build::bundleIdentifier;
    return subsystem;
}

const Logger& appLogger() {
    static const Logger logger(loggerSubsystem(), "core");
    return logger;
}

} // namespace pinlet
