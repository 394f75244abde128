#include "ChatDatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

namespace pinlet::test {

namespace {

// A realistic subset of the real schema: the columns the application reads, plus enough of the
// others (and of the other tables and indexes) that opening and preparing cost what they cost on a
// user's machine.
// Created in one transaction: one sync to disk rather than one per statement.
constexpr const char* schema = R"sql(
PRAGMA journal_mode = WAL;
BEGIN;
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
    service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
    replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, subject TEXT,
    country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER DEFAULT 0, service TEXT,
    account TEXT, account_guid TEXT, error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER,
    date_delivered INTEGER, is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0,
    is_emote INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_empty INTEGER DEFAULT 0,
    is_delayed INTEGER DEFAULT 0, is_auto_reply INTEGER DEFAULT 0, is_prepared INTEGER DEFAULT 0,
    is_read INTEGER DEFAULT 0, is_system_message INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0,
    has_dd_results INTEGER DEFAULT 0, is_service_message INTEGER DEFAULT 0, is_forward INTEGER DEFAULT 0,
    was_downgraded INTEGER DEFAULT 0, is_archive INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0,
    cache_roomnames TEXT, was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0,
    is_audio_message INTEGER DEFAULT 0, is_played INTEGER DEFAULT 0, date_played INTEGER,
    item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, group_title TEXT,
    group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0, share_direction INTEGER DEFAULT 0,
    is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, message_action_type INTEGER DEFAULT 0,
    message_source INTEGER DEFAULT 0, associated_message_guid TEXT, associated_message_type INTEGER DEFAULT 0,
    balloon_bundle_id TEXT, payload_data BLOB, expressive_send_style_id TEXT,
    associated_message_range_location INTEGER DEFAULT 0, associated_message_range_length INTEGER DEFAULT 0,
    time_expressive_send_played INTEGER DEFAULT 0, message_summary_info BLOB, ck_sync_state INTEGER DEFAULT 0,
    ck_record_id TEXT, ck_record_change_tag TEXT, destination_caller_id TEXT, is_corrupt INTEGER DEFAULT 0,
    reply_to_guid TEXT, sort_id INTEGER, is_spam INTEGER DEFAULT 0, has_unseen_mention INTEGER DEFAULT 0,
    thread_originator_guid TEXT, thread_originator_part TEXT, syndication_ranges TEXT,
    synced_syndication_ranges TEXT, was_delivered_quietly INTEGER DEFAULT 0,
    did_notify_recipient INTEGER DEFAULT 0, date_retracted INTEGER DEFAULT 0, date_edited INTEGER DEFAULT 0,
    was_detonated INTEGER DEFAULT 0, part_count INTEGER, is_stewie INTEGER DEFAULT 0,
    is_kt_verified INTEGER DEFAULT 0, is_sos INTEGER DEFAULT 0, is_critical INTEGER DEFAULT 0,
    bia_reference_id TEXT DEFAULT NULL, fallback_hash TEXT DEFAULT NULL);
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
    state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT,
    room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT,
    display_name TEXT, group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER,
    last_read_message_timestamp INTEGER DEFAULT 0);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
    PRIMARY KEY (chat_id, message_id));
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL,
    created_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT, transfer_state INTEGER DEFAULT 0,
    is_outgoing INTEGER DEFAULT 0, total_bytes INTEGER DEFAULT 0);
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
    attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
CREATE INDEX message_idx_date ON message(date);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX message_idx_is_read ON message(is_read, is_from_me, is_finished);
CREATE INDEX message_idx_failed ON message(is_finished, is_from_me, error);
CREATE INDEX message_idx_other_handle ON message(other_handle);
CREATE INDEX message_idx_associated_message ON message(associated_message_guid);
CREATE INDEX chat_message_join_idx_message_date_id_chat_id ON chat_message_join(chat_id, message_date, message_id);
CREATE INDEX chat_idx_chat_identifier_service_name ON chat(chat_identifier, service_name);
INSERT INTO _SqliteDatabaseProperties (key, value) VALUES ('_ClientVersion', '17000');
COMMIT;
)sql";

// An SQL literal, or NULL.
QString literal(const std::optional<QString>& text) {
    if (!text)
        return QStringLiteral("NULL");
    QString quoted = *text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString literal(const QString& text) {
    return literal(std::optional<QString>(text));
}

} // namespace

QString ChatDatabaseFixture::insertStatements(ChatMessage& message) {
    if (message.guid.isEmpty())
        message.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!message.date)
        message.date = databaseTimeNow();
    QString sql;
    QString handleId = QStringLiteral("NULL");
    if (message.handleWithoutRow) {
        handleId = QStringLiteral("(SELECT IFNULL(MAX(ROWID), 0) + 1000 FROM handle)");
    } else if (message.handle) {
        sql += QStringLiteral("INSERT OR IGNORE INTO handle (id, country, service, uncanonicalized_id) "
                              "VALUES (%1, 'us', %2, %1);\n")
                   .arg(literal(*message.handle), literal(message.service));
        handleId = QStringLiteral("(SELECT ROWID FROM handle WHERE id = %1 AND service = %2)")
                       .arg(literal(*message.handle), literal(message.service));
    }
    const QString account = message.service == QStringLiteral("SMS") ? QStringLiteral("'P:+15555550199'")
                                                                     : QStringLiteral("'E:user@example.com'");
    sql += QStringLiteral("INSERT INTO message (guid, text, handle_id, service, account, date, date_read, "
                          "date_delivered, is_delivered, is_finished, is_from_me, is_read, is_sent, "
                          "cache_roomnames, part_count) VALUES (%1, %2, %3, %4, %5, %6, %7, 0, 1, 1, %8, %9, "
                          "%8, %10, 1);\n")
               .arg(literal(message.guid), literal(message.text), handleId, literal(message.service), account)
               .arg(*message.date)
               .arg(message.isRead ? *message.date : 0)
               .arg(message.isFromMe)
               .arg(message.isRead)
               .arg(literal(message.group));
    return sql;
}

ChatDatabaseFixture::ChatDatabaseFixture(QString path) : path_(std::move(path)) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    for (const auto& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path_ + suffix);
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &connection_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        errorString_ = QString::fromUtf8(sqlite3_errmsg(connection_));
        return;
    }
    sqlite3_busy_timeout(connection_, 30'000);
    execute(QString::fromUtf8(schema));
}

ChatDatabaseFixture::~ChatDatabaseFixture() {
    sqlite3_close(connection_);
}

bool ChatDatabaseFixture::execute(const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection_, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    errorString_ = QString::fromUtf8(message ? message : sqlite3_errmsg(connection_));
    sqlite3_free(message);
    return false;
}

QString ChatDatabaseFixture::addMessage(const ChatMessage& message) {
    return addMessages({message}).value(0);
}

QStringList ChatDatabaseFixture::addMessages(const QList<ChatMessage>& messages) {
    QStringList guids;
    QString sql = QStringLiteral("BEGIN;\n");
    for (auto row : messages) {
        sql += insertStatements(row);
        guids << row.guid;
    }
    if (execute(sql + QStringLiteral("COMMIT;")))
        return guids;
    const auto error = errorString_;
    sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
    errorString_ = error;
    return {};
}

std::int64_t ChatDatabaseFixture::databaseTime(const QDateTime& date) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference.msecsTo(date) * 1'000'000;
}

std::int64_t ChatDatabaseFixture::databaseTimeNow() {
    return databaseTime(QDateTime::currentDateTimeUtc());
}

} // namespace pinlet::test
