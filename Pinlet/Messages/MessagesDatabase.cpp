#include "Messages/MessagesDatabase.h"

#include "Foundation/Logger.h"
#include "Messages/DatabaseLocation.h"
#include "Messages/MessageManagerError.h"

#include <sqlite3.h>

#include <ctime>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace pinlet {

namespace {

// A failed SQLite call, described by SQLite's own message and result code.
class SQLiteError : public std::runtime_error {
public:
    SQLiteError(sqlite3* connection, int code) : std::runtime_error(describe(connection, code)) {}

private:
    static std::string describe(sqlite3* connection, int code) {
        const char* text = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
        const int extended = connection ? sqlite3_extended_errcode(connection) : code;
        return std::string(text ? text : "unknown error") + " (SQLite code " + std::to_string(extended) + ")";
    }
};

struct ConnectionCloser {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* connection) : mutex_(sqlite3_db_mutex(connection)) {
        sqlite3_mutex_enter(mutex_);
    }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* mutex_;
};

// How long a read waits for a writer's lock before it fails. A writer holds it for a moment, while
// it commits, and again while it closes and checkpoints; a read that failed would leave its rows to
// the next sync, where they would come with those that arrived since. A quarter of the poll
// interval is plenty, and a read that waits so long still ends well before the next tick.
constexpr int lockWaitMilliseconds = 250;

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t widestWholeSeconds = INT64_MAX / nanosecondsPerSecond;
constexpr MessagesDatabase::TimePoint referenceDate{std::chrono::sys_days{std::chrono::year{2001} / 1 / 1}};

std::string percentEncodedPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size() + 16);
    for (const unsigned char c : path) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0f];
        }
    }
    return encoded;
}

// A column's text as SQLite holds it, or nothing when it is not of the text storage class.
std::optional<std::string_view> textColumn(sqlite3_stmt* row, int column) {
    if (sqlite3_column_type(row, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    if (!text)
        return std::nullopt; // out of memory while converting
    // The whole text, a NUL inside it included: nothing of a message is dropped.
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

std::optional<bool> flagColumn(sqlite3_stmt* row, int column) {
    if (sqlite3_column_type(row, column) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(row, column) != 0;
}

// Whether the row reads as a Message: guid, is_from_me, text, is_read and handle.id each of the
// storage class its field needs. Only is_from_me is read beyond its class; the texts are copied
// only for a row that someone wants.
std::optional<MessagesDatabase::RowView> readRow(sqlite3_stmt* row) {
    const auto fromMe = flagColumn(row, 1);
    if (!fromMe || sqlite3_column_type(row, 0) != SQLITE_TEXT || sqlite3_column_type(row, 2) != SQLITE_TEXT ||
        sqlite3_column_type(row, 5) != SQLITE_INTEGER || sqlite3_column_type(row, 6) != SQLITE_TEXT)
        return std::nullopt;
    return MessagesDatabase::RowView(row, *fromMe);
}

// The Message of a row readRow() accepted, with a fresh id.
std::optional<Message> makeMessage(sqlite3_stmt* row, const MessagesDatabase::RowView& view) {
    const auto guid = textColumn(row, 0);
    const auto text = textColumn(row, 2);
    const auto handle = textColumn(row, 6);
    if (!guid || !text || !handle)
        return std::nullopt;
    const auto group = textColumn(row, 3);
    return Message{makeUUID(),
                   std::string(*guid),
                   std::string(*text),
                   std::string(*handle),
                   group ? std::optional<std::string>(*group) : std::nullopt,
                   view.fromMe(),
                   sqlite3_column_int64(row, 5) != 0};
}

std::vector<Message> queryMessagesAfter(sqlite3* connection, std::int64_t windowStart,
                                        const MessagesDatabase::RowFilter& keep,
                                        const std::stop_token& stop) {
    appLogger().debug("messageManager.loadMessagesAfterDate: Executing query");
    sqlite3_stmt* prepared = nullptr;
    if (const int rc = sqlite3_prepare_v2(connection, MessagesDatabase::query, -1, &prepared, nullptr);
        rc != SQLITE_OK) {
        sqlite3_finalize(prepared);
        throw SQLiteError(connection, rc);
    }
    const Statement statement(prepared);
    if (const int rc = sqlite3_bind_int64(prepared, 1, windowStart); rc != SQLITE_OK)
        throw SQLiteError(connection, rc);
    if (const int rc = sqlite3_bind_text(prepared, 2, "SMS", -1, SQLITE_STATIC); rc != SQLITE_OK)
        throw SQLiteError(connection, rc);

    std::vector<Message> messages;
    std::size_t loaded = 0;
    int rc = SQLITE_OK;
    // A serialized connection takes its mutex in every call, several times a row. Held here for
    // the whole walk, each of those becomes a cheap re-entry: nobody else uses this connection.
    const ConnectionLock lock(connection);
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
        if (stop.stop_requested())
            throw MessagesDatabase::Stopped();
        const auto view = readRow(prepared);
        if (!view)
            continue;
        ++loaded;
        if (keep && !keep(*view))
            continue;
        if (auto message = makeMessage(prepared, *view))
            messages.push_back(std::move(*message));
    }
    if (rc != SQLITE_DONE)
        throw SQLiteError(connection, rc);

    appLogger().info("messageManager.loadMessagesAfterDate: Successfully loaded %ld messages", {loaded});
    return messages;
}

} // namespace

std::vector<Message> MessagesDatabase::loadMessagesAfterDate(TimePoint date) {
    return loadMessagesAfterDate(date, {});
}

std::vector<Message> MessagesDatabase::loadMessagesAfterDate(TimePoint date, const RowFilter& keep,
                                                             std::stop_token stop) {
    appLogger().info("messageManager.loadMessagesAfterDate: Attempting to load messages after %s",
                     {dateText(date)});
    try {
        // Worked out before the database is opened: a clock far outside the range of database
        // time is not a database failure, and binding a wrapped-around bound would read the wrong
        // rows.
        const auto windowStart = chatDatabaseTimestamp(date);
        if (!windowStart) {
            throw std::out_of_range("The date " + dateText(date) +
                                    " lies outside the range of the Messages database's time");
        }
        return performDatabaseOperation([bound = *windowStart, &keep, &stop](sqlite3* connection) {
            return queryMessagesAfter(connection, bound, keep, stop);
        });
    } catch (const MessageManagerError& error) {
        appLogger().error("messageManager.loadMessagesAfterDate: MessageManagerError - %s",
                          {error.message()});
        throw;
    } catch (const std::exception& error) {
        appLogger().error("messageManager.loadMessagesAfterDate: Unexpected error - %s", {error.what()});
        throw MessageManagerError::generic(std::string("Failed to load messages: ") + error.what());
    }
}

void MessagesDatabase::configureLibrary() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

void MessagesDatabase::withConnection(const std::function<void(sqlite3*)>& operation) {
    appLogger().info("messageManager.performDatabaseOperation");
    const auto fail = [](const std::string& description) {
        appLogger().error("messageManager.performDatabaseOperation.error: Failed to read database - %@",
                          {LogArg::error(description)});
        return MessageManagerError::permission("Failed to read database: " + description);
    };

    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(databaseURI().c_str(), &opened,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The handle is closed on every path, also when the open itself failed.
    const Connection connection(opened);
    if (rc != SQLITE_OK)
        throw fail(SQLiteError(opened, rc).what());
    sqlite3_busy_timeout(opened, lockWaitMilliseconds);
    appLogger().info("messageManager.performDatabaseOperation.success");

    try {
        operation(opened);
    } catch (const Stopped&) {
        throw;
    } catch (const std::exception& error) {
        throw fail(error.what());
    } catch (...) {
        throw fail("unknown error");
    }
}

std::optional<std::int64_t> MessagesDatabase::chatDatabaseTimestamp(TimePoint date) {
    // Integer division truncates toward zero, which is how the fraction is dropped on both sides
    // of the reference date.
    const std::int64_t seconds = (date - referenceDate).count() / 1'000'000;
    if (seconds > widestWholeSeconds || seconds < -widestWholeSeconds)
        return std::nullopt;
    return seconds * nanosecondsPerSecond;
}

namespace {

// A column readRow() has seen to hold text.
std::string_view knownTextColumn(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, column)))
                : std::string_view();
}

} // namespace

std::string_view MessagesDatabase::RowView::guid() const {
    return knownTextColumn(row_, 0);
}

std::string_view MessagesDatabase::RowView::text() const {
    return knownTextColumn(row_, 2);
}

std::optional<Message> MessagesDatabase::messageFromRow(sqlite3_stmt* row) {
    const auto view = readRow(row);
    return view ? makeMessage(row, *view) : std::nullopt;
}

std::string MessagesDatabase::databaseURI() {
    std::string path = messagesDatabasePath();
    if (!path.starts_with('/')) {
        // A relative home is taken relative to the working folder, as a file URL would be.
        std::string cwd(4096, '\0');
        if (::getcwd(cwd.data(), cwd.size()))
            path = std::string(cwd.c_str()) + "/" + path;
    }
    return "file://" + percentEncodedPath(path);
}

std::string MessagesDatabase::dateText(TimePoint date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    const auto time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!gmtime_r(&time, &utc))
        return std::to_string(seconds) + " s since 1970-01-01 00:00:00 +0000";
    char buffer[64];
    const auto length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return std::string(buffer, length);
}

} // namespace pinlet
