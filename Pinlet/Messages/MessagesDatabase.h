#pragma once

#include "Messages/Message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pinlet {

// The read-only side of the Messages database: where it is, the one query the application sends
// to it, and how a result row becomes a Message. Holds no state: every call opens its own
// connection and closes it before returning, so it may be used from any thread. Never writes.
class MessagesDatabase {
public:
    // A point in time. Microseconds keep the whole range of database time representable, so a
    // window start outside it is reported rather than wrapped.
    using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

    // The statement, word for word; its columns are read by position in messageFromRow().
    static constexpr const char* query =
        R"(SELECT "message"."guid", "message"."is_from_me", "message"."text", "message"."cache_roomnames", )"
        R"("message"."date", "message"."is_read", "handle"."id", "message"."service" FROM "message" )"
        R"(LEFT OUTER JOIN "handle" ON ("message"."handle_id" = "handle"."ROWID") )"
        R"(WHERE (("message"."date" > ?) AND ("message"."service" = ?)) ORDER BY "message"."date" ASC)";

    // A row that reads as a Message, for a caller to decide whether it wants that Message at all.
    // Reads in place, only what is asked for; valid only while the row is current.
    class RowView {
    public:
        RowView(sqlite3_stmt* row, bool fromMe) : row_(row), fromMe_(fromMe) {}
        bool fromMe() const { return fromMe_; }
        std::string_view guid() const;
        std::string_view text() const;

    private:
        sqlite3_stmt* row_;
        bool fromMe_;
    };
    // Whether to make a Message of a row that messageFromRow() would not skip.
    using RowFilter = std::function<bool(const RowView&)>;

    // The SMS rows dated strictly after `date` (compared in whole seconds of database time),
    // oldest first, without the rows messageFromRow() skips. Throws MessageManagerError:
    // `permission` for any failure to open or read the database, `generic` for anything else,
    // including a `date` that has no database time.
    static std::vector<Message> loadMessagesAfterDate(TimePoint date);
    // The same read, keeping only the rows `keep` wants: the others cost no copy and no id. The
    // count logged is still that of every row read as a Message. Once `stop` is requested the read
    // ends before the next row and throws Stopped, without a log line: nobody wants its result.
    static std::vector<Message> loadMessagesAfterDate(TimePoint date, const RowFilter& keep,
                                                      std::stop_token stop = {});
    // A read given up because its caller asked it to stop. No failure, and so no std::exception.
    struct Stopped {};

    // Sets SQLite's process-wide options; to be called once, before anything in the process uses
    // SQLite (afterwards SQLite refuses them and keeps its defaults). Turns off SQLite's memory
    // statistics, which nothing here reads and which take a global lock at every allocation: a
    // sync allocates thousands of times, mostly while reading the schema.
    static void configureLibrary();

    // Opens the database read-only, runs `operation` with the connection and closes it again on
    // every path, statement finalized first. The connection waits a moment for a writer's lock
    // instead of failing at once. Any failure, of the open or of the operation, comes
    // out as MessageManagerError::permission ("Failed to read database: " + description).
    template <typename Operation>
    static std::invoke_result_t<Operation&, sqlite3*> performDatabaseOperation(Operation&& operation) {
        using Result = std::invoke_result_t<Operation&, sqlite3*>;
        if constexpr (std::is_void_v<Result>) {
            withConnection([&](sqlite3* connection) { operation(connection); });
        } else {
            std::optional<Result> result;
            withConnection([&](sqlite3* connection) { result.emplace(operation(connection)); });
            return std::move(*result);
        }
    }

    // Database time: whole seconds since 2001-01-01 00:00:00 UTC (the fraction dropped, toward
    // zero) times 10^9. Nothing for a date whose product does not fit in 64 bits, that is outside
    // 1708-09-22 00:12:43 .. 2293-04-11 23:47:17 UTC (both excluded).
    static std::optional<std::int64_t> chatDatabaseTimestamp(TimePoint date);

    // One row of `query` as a Message with a fresh id, or nothing when guid, is_from_me, text,
    // is_read or handle.id is missing or not of the storage class the column should have.
    static std::optional<Message> messageFromRow(sqlite3_stmt* row);

    // The "file:" URI handed to SQLite: the absolute path of home + "/Library/Messages/chat.db",
    // percent-encoded so that no character of the home folder can end the path or add parameters.
    static std::string databaseURI();

    // "YYYY-MM-DD HH:MM:SS +0000", the form the log lines show a point in time in.
    static std::string dateText(TimePoint date);

private:
    static void withConnection(const std::function<void(sqlite3*)>& operation);
};

} // namespace pinlet
