#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

struct sqlite3;

namespace pinlet::test {

// One row of the `message` table as a test wants it. The defaults make an unread incoming SMS from
// "+15555550100", dated now, with a fresh GUID and a NULL text (set `text`).
struct ChatMessage {
    QString guid = {};                                              // empty: a fresh unique GUID
    std::optional<QString> text = {};                               // nullopt: NULL, as for attachments
    std::optional<QString> handle = QStringLiteral("+15555550100"); // nullopt: handle_id NULL
    bool handleWithoutRow = false;                                  // handle_id points at no `handle` row
    std::optional<std::int64_t> date = {};                          // database time; nullopt: now
    QString service = QStringLiteral("SMS");                        // "SMS", "iMessage", "RCS", ...
    int isFromMe = 0;                                               // integers: any non-zero value is true
    int isRead = 0;
    std::optional<QString> group = {}; // cache_roomnames; nullopt: NULL
};

// A Messages database built like the real one of current macOS: WAL mode and its whole schema, the
// tables (`message` with all its columns, `handle`, `chat`, `attachment`, the join tables, the sync
// and recovery tables, `kvtable`), their indexes and triggers, well over a hundred objects that
// SQLite reads at every open. The fixture keeps its own connection open for its lifetime, as the
// Messages app does, so new rows sit in the -wal file.
class ChatDatabaseFixture {
public:
    // Creates the database at `path` (folders made, any old file and its -wal/-shm removed).
    // Check isValid() / errorString() afterwards.
    explicit ChatDatabaseFixture(QString path);
    ~ChatDatabaseFixture();
    ChatDatabaseFixture(const ChatDatabaseFixture&) = delete;
    ChatDatabaseFixture& operator=(const ChatDatabaseFixture&) = delete;

    bool isValid() const { return errorString_.isEmpty(); }
    QString errorString() const { return errorString_; }
    QString path() const { return path_; }

    // Inserts the row (and its `handle` row, when new); returns the GUID used, empty on failure.
    QString addMessage(const ChatMessage& message);
    // Inserts many rows in one transaction; the GUIDs used, in order, or none on failure.
    QStringList addMessages(const QList<ChatMessage>& messages);
    // Runs any SQL against the database, for rows no ChatMessage can describe.
    bool execute(const QString& sql);

    // Database time: nanoseconds since 2001-01-01 00:00:00 UTC.
    static std::int64_t databaseTime(const QDateTime& date);
    static std::int64_t databaseTimeNow();
    // The SQL that inserts `message` and its `handle` row; fills in the GUID and date it leaves
    // empty, so that the caller knows them.
    static QString insertStatements(ChatMessage& message);

private:
    QString path_;
    QString errorString_;
    sqlite3* connection_ = nullptr;
};

} // namespace pinlet::test
