/*
 * Creates a throwaway SQLite database in the Messages schema at a given path, for tests to fill
 * with messages and then read through the code under test. The constructor clears old files at
 * that path, opens one connection and runs the schema script. After that, addMessages or
 * addMessage can insert rows. Each message is turned into SQL text by insertStatements, with
 * values quoted by literal. The whole batch runs through execute inside one transaction. The
 * connection and errorString_ are shared by every method, and errorString_ keeps the text of the
 * last failed step. databaseTime gives the nanosecond timestamps stored in the date columns.
 */
#include "ChatDatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

namespace pinlet::test {

namespace {

// The schema of a Messages database of current macOS: its tables with all their columns, the
// indexes (partial ones included) and the triggers that keep the join tables, caches and sync
// bookkeeping consistent. SQLite parses every one of these objects at each open, so an open costs
// here what it costs on a user's machine. No trigger calls a function of the Messages app, so the
// fixture's inserts and updates run on plain SQLite. Created in one transaction: one sync to disk
// rather than one per statement.
constexpr const char* schema = R"sql(
PRAGMA journal_mode = WAL;
BEGIN;
CREATE TABLE _SqliteDatabaseProperties (key TEXT, value TEXT, UNIQUE(key));
CREATE TABLE deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE(chat_id, handle_id));
CREATE TABLE sync_deleted_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL,
    recordID TEXT);
CREATE TABLE message_processing_task (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL,
    task_flags INTEGER NOT NULL);
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
    service TEXT NOT NULL, uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
CREATE TABLE sync_deleted_chats (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL,
    recordID TEXT, timestamp INTEGER);
CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
    attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE(message_id, attachment_id));
CREATE TABLE sync_deleted_attachments (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT NOT NULL,
    recordID TEXT);
CREATE TABLE kvtable (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, key TEXT UNIQUE NOT NULL,
    value BLOB NOT NULL);
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
    PRIMARY KEY (chat_id, message_id));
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
    bia_reference_id TEXT DEFAULT NULL, fallback_hash TEXT DEFAULT NULL, associated_message_emoji TEXT DEFAULT NULL,
    is_pending_satellite_send INTEGER DEFAULT 0, needs_relay INTEGER DEFAULT 0, schedule_type INTEGER DEFAULT 0,
    schedule_state INTEGER DEFAULT 0, sent_or_received_off_grid INTEGER DEFAULT 0,
    date_recovered INTEGER DEFAULT 0, is_time_sensitive INTEGER DEFAULT 0, ck_chat_id TEXT DEFAULT NULL);
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
    state INTEGER, account_id TEXT, properties BLOB, chat_identifier TEXT, service_name TEXT,
    room_name TEXT, account_login TEXT, is_archived INTEGER DEFAULT 0, last_addressed_handle TEXT,
    display_name TEXT, group_id TEXT, is_filtered INTEGER DEFAULT 0, successful_query INTEGER,
    engram_id TEXT, server_change_token TEXT, ck_sync_state INTEGER DEFAULT 0, original_group_id TEXT,
    last_read_message_timestamp INTEGER DEFAULT 0, cloudkit_record_id TEXT, last_addressed_sim_id TEXT,
    is_blackholed INTEGER DEFAULT 0, syndication_date INTEGER DEFAULT 0, syndication_type INTEGER DEFAULT 0,
    is_recovered INTEGER DEFAULT 0, is_deleting_incoming_messages INTEGER DEFAULT 0,
    is_pending_review INTEGER DEFAULT 0);
CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, guid TEXT UNIQUE NOT NULL,
    created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti TEXT, mime_type TEXT,
    transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, user_info BLOB, transfer_name TEXT,
    total_bytes INTEGER DEFAULT 0, is_sticker INTEGER DEFAULT 0, sticker_user_info BLOB,
    attribution_info BLOB, hide_attachment INTEGER DEFAULT 0, ck_sync_state INTEGER DEFAULT 0,
    ck_server_change_token_blob BLOB, ck_record_id TEXT, original_guid TEXT UNIQUE NOT NULL,
    sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_server_change_token_blob BLOB, sr_ck_record_id TEXT,
    is_commsafety_sensitive INTEGER DEFAULT 0, emoji_image_content_identifier TEXT DEFAULT NULL,
    emoji_image_short_description TEXT DEFAULT NULL, preview_generation_state INTEGER DEFAULT 0);
CREATE TABLE chat_recoverable_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, delete_date INTEGER,
    ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id), CHECK (delete_date != 0));
CREATE TABLE unsynced_removed_recoverable_messages (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,
    chat_guid TEXT NOT NULL, message_guid TEXT NOT NULL, part_index INTEGER);
CREATE TABLE recoverable_message_part (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, part_index INTEGER, delete_date INTEGER,
    part_text BLOB NOT NULL, ck_sync_state INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id, part_index),
    CHECK (delete_date != 0));
CREATE TABLE chat_lookup (identifier TEXT NOT NULL, domain TEXT NOT NULL,
    chat INTEGER NOT NULL REFERENCES chat (ROWID) ON UPDATE CASCADE ON DELETE CASCADE, priority INTEGER DEFAULT 0,
    PRIMARY KEY (identifier, domain, chat));
CREATE TABLE chat_service (service TEXT, chat INTEGER NOT NULL REFERENCES chat (ROWID) ON UPDATE CASCADE
    ON DELETE CASCADE, PRIMARY KEY (chat, service));
CREATE TABLE scheduled_messages_pending_cloudkit_delete (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,
    guid TEXT NOT NULL, recordID TEXT);
CREATE TABLE sync_chat_slice (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, service_name TEXT,
    chat_identifier TEXT, chat_guid TEXT, date INTEGER DEFAULT 0);
CREATE TABLE message_edit_history (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, part_index INTEGER, date INTEGER,
    text BLOB);

CREATE INDEX deleted_messages_idx_guid ON deleted_messages(guid);
CREATE INDEX sync_deleted_messages_idx_guid ON sync_deleted_messages(guid);
CREATE INDEX sync_deleted_chats_idx_guid ON sync_deleted_chats(guid);
CREATE INDEX sync_deleted_attachments_idx_guid ON sync_deleted_attachments(guid);
CREATE INDEX message_processing_task_idx_guid_task_flags ON message_processing_task(guid, task_flags);
CREATE INDEX handle_idx_person_centric_id ON handle(person_centric_id);
CREATE INDEX handle_idx_uncanonicalized_id ON handle(uncanonicalized_id);
CREATE INDEX chat_handle_join_idx_handle_id ON chat_handle_join(handle_id);
CREATE INDEX message_attachment_join_idx_message_id ON message_attachment_join(message_id);
CREATE INDEX message_attachment_join_idx_attachment_id ON message_attachment_join(attachment_id);
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
CREATE INDEX chat_message_join_idx_message_date_id_chat_id ON chat_message_join(chat_id, message_date, message_id);
CREATE INDEX message_idx_date ON message(date);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX message_idx_handle_id ON message(handle_id);
CREATE INDEX message_idx_is_read ON message(is_read, is_from_me, is_finished);
CREATE INDEX message_idx_failed ON message(is_finished, is_from_me, error);
CREATE INDEX message_idx_other_handle ON message(other_handle);
CREATE INDEX message_idx_associated_message2 ON message(associated_message_guid)
    WHERE associated_message_guid IS NOT NULL;
CREATE INDEX message_idx_cache_has_attachments ON message(cache_has_attachments);
CREATE INDEX message_idx_expire_state ON message(expire_state);
CREATE INDEX message_idx_was_downgraded ON message(was_downgraded);
CREATE INDEX message_idx_thread_originator_guid ON message(thread_originator_guid);
CREATE INDEX message_idx_isRead_isFromMe_itemType ON message(is_read, is_from_me, item_type);
CREATE INDEX message_idx_is_sent_is_from_me_error ON message(is_sent, is_from_me, error);
CREATE INDEX message_idx_undelivered_one_to_one_imessage
    ON message(cache_roomnames, service, is_sent, is_delivered, was_downgraded, item_type)
    WHERE cache_roomnames IS NULL AND service = 'iMessage' AND is_sent = 1 AND is_delivered = 0
    AND was_downgraded = 0 AND item_type == 0 AND schedule_type == 0;
CREATE INDEX message_idx_schedule_state ON message(schedule_state) WHERE schedule_state != 0;
CREATE INDEX message_idx_is_pending_satellite_send ON message(is_pending_satellite_send)
    WHERE is_pending_satellite_send = 1;
CREATE INDEX message_idx_needs_relay ON message(needs_relay) WHERE needs_relay = 1;
CREATE INDEX message_idx_ck_sync_state ON message(ck_sync_state);
CREATE INDEX message_idx_date_edited ON message(date_edited) WHERE date_edited != 0;
CREATE INDEX message_idx_date_retracted ON message(date_retracted) WHERE date_retracted != 0;
CREATE INDEX message_idx_reply_to_guid ON message(reply_to_guid) WHERE reply_to_guid IS NOT NULL;
CREATE INDEX message_idx_is_spam ON message(is_spam) WHERE is_spam != 0;
CREATE INDEX message_idx_date_recovered ON message(date_recovered) WHERE date_recovered != 0;
CREATE INDEX chat_idx_chat_identifier ON chat(chat_identifier);
CREATE INDEX chat_idx_chat_identifier_service_name ON chat(chat_identifier, service_name);
CREATE INDEX chat_idx_chat_room_name_service_name ON chat(room_name, service_name);
CREATE INDEX chat_idx_is_archived ON chat(is_archived);
CREATE INDEX chat_idx_group_id ON chat(group_id);
CREATE INDEX chat_idx_ck_sync_state ON chat(ck_sync_state);
CREATE INDEX attachment_idx_is_sticker ON attachment(is_sticker);
CREATE INDEX attachment_idx_purged_attachments_v2 ON attachment(hide_attachment, ck_sync_state, transfer_state)
    WHERE hide_attachment = 0 AND (ck_sync_state = 1 OR ck_sync_state = 4) AND transfer_state = 0;
CREATE INDEX attachment_idx_ck_sync_state ON attachment(ck_sync_state);
CREATE INDEX attachment_idx_sr_ck_sync_state ON attachment(sr_ck_sync_state);
CREATE INDEX attachment_idx_transfer_state ON attachment(transfer_state);
CREATE INDEX attachment_idx_preview_generation_state ON attachment(preview_generation_state)
    WHERE preview_generation_state != 0;
CREATE INDEX chat_recoverable_message_join_message_id_idx ON chat_recoverable_message_join(message_id);
CREATE INDEX chat_recoverable_message_join_delete_date_idx ON chat_recoverable_message_join(delete_date);
CREATE INDEX recoverable_message_part_message_id_idx ON recoverable_message_part(message_id);
CREATE INDEX recoverable_message_part_chat_id_idx ON recoverable_message_part(chat_id);
CREATE INDEX chat_lookup_chat ON chat_lookup(chat);
CREATE INDEX scheduled_messages_pending_cloudkit_delete_idx_guid
    ON scheduled_messages_pending_cloudkit_delete(guid);
CREATE INDEX sync_chat_slice_idx_chat_guid ON sync_chat_slice(chat_guid);
CREATE INDEX message_edit_history_idx_message_id ON message_edit_history(message_id, part_index);

CREATE TRIGGER add_to_deleted_messages AFTER DELETE ON message BEGIN
    INSERT INTO deleted_messages (guid) VALUES (OLD.guid); END;
CREATE TRIGGER add_to_sync_deleted_messages AFTER DELETE ON message WHEN OLD.ck_sync_state != 0 BEGIN
    INSERT INTO sync_deleted_messages (guid, recordID) VALUES (OLD.guid, OLD.ck_record_id); END;
CREATE TRIGGER after_delete_on_message AFTER DELETE ON message BEGIN
    DELETE FROM chat_message_join WHERE message_id = OLD.ROWID;
    DELETE FROM message_attachment_join WHERE message_id = OLD.ROWID;
    DELETE FROM message_processing_task WHERE guid = OLD.guid; END;
CREATE TRIGGER delete_associated_messages_after_delete_on_message AFTER DELETE ON message
    WHEN OLD.associated_message_guid IS NULL BEGIN
    DELETE FROM message WHERE associated_message_guid = OLD.guid; END;
CREATE TRIGGER after_delete_on_message_delete_edit_history AFTER DELETE ON message BEGIN
    DELETE FROM message_edit_history WHERE message_id = OLD.ROWID; END;
CREATE TRIGGER after_delete_on_message_delete_recoverable AFTER DELETE ON message BEGIN
    DELETE FROM chat_recoverable_message_join WHERE message_id = OLD.ROWID;
    DELETE FROM recoverable_message_part WHERE message_id = OLD.ROWID; END;
CREATE TRIGGER update_message_date_after_update_on_message AFTER UPDATE OF date ON message BEGIN
    UPDATE chat_message_join SET message_date = NEW.date
        WHERE message_id = NEW.ROWID AND message_date != NEW.date; END;
CREATE TRIGGER update_last_failed_message_date AFTER UPDATE OF error ON message
    WHEN NEW.error != 0 AND NEW.date > IFNULL((SELECT value FROM kvtable WHERE key = 'lastFailedMessageDate'), 0)
    BEGIN INSERT OR REPLACE INTO kvtable (key, value) VALUES ('lastFailedMessageDate', NEW.date); END;
CREATE TRIGGER update_last_failed_message_date_after_insert AFTER INSERT ON message
    WHEN NEW.error != 0 AND NEW.date > IFNULL((SELECT value FROM kvtable WHERE key = 'lastFailedMessageDate'), 0)
    BEGIN INSERT OR REPLACE INTO kvtable (key, value) VALUES ('lastFailedMessageDate', NEW.date); END;
CREATE TRIGGER update_last_failed_message_date_after_delete AFTER DELETE ON message
    WHEN OLD.error != 0 BEGIN
    UPDATE kvtable SET value = IFNULL((SELECT MAX(date) FROM message WHERE error != 0), 0)
        WHERE key = 'lastFailedMessageDate'; END;
CREATE TRIGGER after_update_of_ck_sync_state_on_message AFTER UPDATE OF ck_sync_state ON message
    WHEN NEW.ck_sync_state = 0 AND OLD.ck_sync_state != 0 BEGIN
    UPDATE message SET ck_record_change_tag = NULL WHERE ROWID = NEW.ROWID; END;
CREATE TRIGGER after_update_of_is_read_on_message AFTER UPDATE OF is_read ON message
    WHEN NEW.is_read = 1 AND OLD.is_read = 0 AND NEW.is_from_me = 0 BEGIN
    UPDATE chat SET last_read_message_timestamp = NEW.date_read
        WHERE ROWID IN (SELECT chat_id FROM chat_message_join WHERE message_id = NEW.ROWID)
        AND last_read_message_timestamp < NEW.date_read; END;
CREATE TRIGGER after_update_of_handle_id_on_message AFTER UPDATE OF handle_id ON message
    WHEN OLD.handle_id != NEW.handle_id BEGIN
    DELETE FROM handle WHERE ROWID = OLD.handle_id
        AND (SELECT 1 FROM chat_handle_join WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL
        AND (SELECT 1 FROM message WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL
        AND (SELECT 1 FROM message WHERE other_handle = OLD.handle_id LIMIT 1) IS NULL; END;
CREATE TRIGGER after_update_of_date_edited_on_message AFTER UPDATE OF date_edited ON message
    WHEN NEW.date_edited != 0 AND OLD.date_edited != NEW.date_edited BEGIN
    INSERT INTO message_edit_history (message_id, part_index, date, text)
        VALUES (NEW.ROWID, 0, NEW.date_edited, OLD.text); END;
CREATE TRIGGER after_update_of_date_retracted_on_message AFTER UPDATE OF date_retracted ON message
    WHEN NEW.date_retracted != 0 BEGIN
    DELETE FROM message_attachment_join WHERE message_id = NEW.ROWID; END;
CREATE TRIGGER after_update_of_schedule_state_on_message AFTER UPDATE OF schedule_state ON message
    WHEN NEW.schedule_state = 0 AND OLD.schedule_state != 0 AND NEW.ck_sync_state != 0 BEGIN
    INSERT INTO scheduled_messages_pending_cloudkit_delete (guid, recordID)
        VALUES (NEW.guid, NEW.ck_record_id); END;
CREATE TRIGGER before_insert_on_message_processing_task BEFORE INSERT ON message_processing_task BEGIN
    DELETE FROM message_processing_task WHERE guid = NEW.guid AND task_flags = NEW.task_flags; END;
CREATE TRIGGER after_insert_on_message_attachment_join AFTER INSERT ON message_attachment_join BEGIN
    UPDATE message SET cache_has_attachments = 1 WHERE ROWID = NEW.message_id; END;
CREATE TRIGGER after_delete_on_message_attachment_join AFTER DELETE ON message_attachment_join BEGIN
    UPDATE message SET cache_has_attachments =
        (SELECT COUNT(*) > 0 FROM message_attachment_join WHERE message_id = OLD.message_id)
        WHERE ROWID = OLD.message_id;
    DELETE FROM attachment WHERE ROWID = OLD.attachment_id
        AND (SELECT 1 FROM message_attachment_join WHERE attachment_id = OLD.attachment_id LIMIT 1) IS NULL; END;
CREATE TRIGGER add_to_sync_deleted_attachments AFTER DELETE ON attachment WHEN OLD.ck_sync_state != 0 BEGIN
    INSERT INTO sync_deleted_attachments (guid, recordID) VALUES (OLD.guid, OLD.ck_record_id); END;
CREATE TRIGGER after_delete_on_attachment AFTER DELETE ON attachment BEGIN
    DELETE FROM message_attachment_join WHERE attachment_id = OLD.ROWID; END;
CREATE TRIGGER after_update_of_transfer_state_on_attachment AFTER UPDATE OF transfer_state ON attachment
    WHEN NEW.transfer_state = 5 AND OLD.transfer_state != 5 BEGIN
    UPDATE attachment SET preview_generation_state = 1 WHERE ROWID = NEW.ROWID; END;
CREATE TRIGGER after_insert_on_chat_message_join AFTER INSERT ON chat_message_join BEGIN
    UPDATE message SET cache_roomnames =
        (SELECT group_concat(c.room_name) FROM chat c INNER JOIN chat_message_join j ON c.ROWID = j.chat_id
            WHERE j.message_id = NEW.message_id AND c.room_name IS NOT NULL)
        WHERE ROWID = NEW.message_id;
    UPDATE chat_message_join SET message_date = (SELECT date FROM message WHERE ROWID = NEW.message_id)
        WHERE chat_id = NEW.chat_id AND message_id = NEW.message_id AND message_date = 0; END;
CREATE TRIGGER after_delete_on_chat_message_join AFTER DELETE ON chat_message_join BEGIN
    UPDATE message SET cache_roomnames =
        (SELECT group_concat(c.room_name) FROM chat c INNER JOIN chat_message_join j ON c.ROWID = j.chat_id
            WHERE j.message_id = OLD.message_id AND c.room_name IS NOT NULL)
        WHERE ROWID = OLD.message_id;
    DELETE FROM message WHERE ROWID = OLD.message_id
        AND (SELECT 1 FROM chat_message_join WHERE message_id = OLD.message_id LIMIT 1) IS NULL
        AND (SELECT 1 FROM chat_recoverable_message_join WHERE message_id = OLD.message_id LIMIT 1) IS NULL; END;
CREATE TRIGGER after_delete_on_chat AFTER DELETE ON chat BEGIN
    DELETE FROM chat_message_join WHERE chat_id = OLD.ROWID;
    DELETE FROM chat_handle_join WHERE chat_id = OLD.ROWID;
    DELETE FROM chat_lookup WHERE chat = OLD.ROWID;
    DELETE FROM chat_service WHERE chat = OLD.ROWID; END;
CREATE TRIGGER add_to_sync_deleted_chats AFTER DELETE ON chat WHEN OLD.ck_sync_state != 0 BEGIN
    INSERT INTO sync_deleted_chats (guid, recordID, timestamp)
        VALUES (OLD.guid, OLD.cloudkit_record_id, CAST(strftime('%s', 'now') AS INTEGER)); END;
CREATE TRIGGER after_delete_on_chat_recoverable AFTER DELETE ON chat BEGIN
    DELETE FROM chat_recoverable_message_join WHERE chat_id = OLD.ROWID;
    DELETE FROM recoverable_message_part WHERE chat_id = OLD.ROWID; END;
CREATE TRIGGER after_update_of_room_name_on_chat AFTER UPDATE OF room_name ON chat
    WHEN IFNULL(OLD.room_name, '') != IFNULL(NEW.room_name, '') BEGIN
    UPDATE message SET cache_roomnames = NEW.room_name
        WHERE ROWID IN (SELECT message_id FROM chat_message_join WHERE chat_id = NEW.ROWID); END;
CREATE TRIGGER after_update_of_is_archived_on_chat AFTER UPDATE OF is_archived ON chat
    WHEN NEW.is_archived = 1 AND OLD.is_archived = 0 BEGIN
    UPDATE chat SET last_read_message_timestamp =
        IFNULL((SELECT MAX(message_date) FROM chat_message_join WHERE chat_id = NEW.ROWID), 0)
        WHERE ROWID = NEW.ROWID; END;
CREATE TRIGGER after_update_of_guid_on_chat AFTER UPDATE OF guid ON chat WHEN OLD.guid != NEW.guid BEGIN
    UPDATE sync_chat_slice SET chat_guid = NEW.guid WHERE chat_guid = OLD.guid; END;
CREATE TRIGGER after_delete_on_chat_handle_join AFTER DELETE ON chat_handle_join BEGIN
    DELETE FROM handle WHERE ROWID = OLD.handle_id
        AND (SELECT 1 FROM chat_handle_join WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL
        AND (SELECT 1 FROM message WHERE handle_id = OLD.handle_id LIMIT 1) IS NULL
        AND (SELECT 1 FROM message WHERE other_handle = OLD.handle_id LIMIT 1) IS NULL; END;
CREATE TRIGGER after_delete_on_handle AFTER DELETE ON handle BEGIN
    DELETE FROM chat_handle_join WHERE handle_id = OLD.ROWID; END;
CREATE TRIGGER after_update_of_id_on_handle AFTER UPDATE OF id ON handle WHEN OLD.id != NEW.id BEGIN
    UPDATE chat SET last_addressed_handle = NEW.id WHERE last_addressed_handle = OLD.id; END;
CREATE TRIGGER after_insert_on_chat_recoverable_message_join AFTER INSERT ON chat_recoverable_message_join BEGIN
    DELETE FROM chat_message_join WHERE chat_id = NEW.chat_id AND message_id = NEW.message_id; END;
CREATE TRIGGER after_delete_on_chat_recoverable_message_join AFTER DELETE ON chat_recoverable_message_join
    BEGIN
    DELETE FROM recoverable_message_part WHERE chat_id = OLD.chat_id AND message_id = OLD.message_id;
    DELETE FROM message WHERE ROWID = OLD.message_id
        AND (SELECT 1 FROM chat_message_join WHERE message_id = OLD.message_id LIMIT 1) IS NULL
        AND (SELECT 1 FROM chat_recoverable_message_join WHERE message_id = OLD.message_id LIMIT 1) IS NULL; END;
CREATE TRIGGER add_to_unsynced_removed_recoverable_messages AFTER DELETE ON chat_recoverable_message_join
    WHEN OLD.ck_sync_state != 0 BEGIN
    INSERT INTO unsynced_removed_recoverable_messages (chat_guid, message_guid, part_index)
        VALUES ((SELECT guid FROM chat WHERE ROWID = OLD.chat_id),
                (SELECT guid FROM message WHERE ROWID = OLD.message_id), NULL); END;
CREATE TRIGGER add_part_to_unsynced_removed_recoverable_messages AFTER DELETE ON recoverable_message_part
    WHEN OLD.ck_sync_state != 0 BEGIN
    INSERT INTO unsynced_removed_recoverable_messages (chat_guid, message_guid, part_index)
        VALUES ((SELECT guid FROM chat WHERE ROWID = OLD.chat_id),
                (SELECT guid FROM message WHERE ROWID = OLD.message_id), OLD.part_index); END;
CREATE TRIGGER after_insert_on_recoverable_message_part AFTER INSERT ON recoverable_message_part BEGIN
    UPDATE message SET date_recovered = 0 WHERE ROWID = NEW.message_id AND date_recovered != 0; END;
CREATE TRIGGER after_delete_on_chat_lookup AFTER DELETE ON chat_lookup BEGIN
    UPDATE chat_lookup SET priority = priority - 1 WHERE chat = OLD.chat AND priority > OLD.priority; END;
CREATE TRIGGER before_insert_on_chat_lookup BEFORE INSERT ON chat_lookup BEGIN
    DELETE FROM chat_lookup WHERE identifier = NEW.identifier AND domain = NEW.domain AND chat != NEW.chat; END;
CREATE TRIGGER after_delete_on_chat_service AFTER DELETE ON chat_service BEGIN
    DELETE FROM chat_lookup WHERE chat = OLD.chat AND domain = OLD.service; END;
CREATE TRIGGER after_insert_on_deleted_messages AFTER INSERT ON deleted_messages BEGIN
    DELETE FROM message_processing_task WHERE guid = NEW.guid; END;
CREATE TRIGGER after_delete_on_sync_deleted_messages AFTER DELETE ON sync_deleted_messages BEGIN
    DELETE FROM deleted_messages WHERE guid = OLD.guid; END;
CREATE TRIGGER after_insert_on_sync_deleted_chats AFTER INSERT ON sync_deleted_chats BEGIN
    DELETE FROM sync_chat_slice WHERE chat_guid = NEW.guid; END;
CREATE TRIGGER after_delete_on_scheduled_messages_pending_cloudkit_delete
    AFTER DELETE ON scheduled_messages_pending_cloudkit_delete BEGIN
    DELETE FROM sync_deleted_messages WHERE guid = OLD.guid AND recordID IS OLD.recordID; END;
CREATE TRIGGER after_insert_on_kvtable_last_failed AFTER INSERT ON kvtable WHEN NEW.key = 'lastFailedMessageRowID'
    BEGIN DELETE FROM kvtable WHERE key = 'lastFailedMessageDate' AND NEW.value = 0; END;
CREATE TRIGGER after_update_on_message_edit_history AFTER UPDATE ON message_edit_history BEGIN
    UPDATE message SET date_edited = NEW.date WHERE ROWID = NEW.message_id AND date_edited < NEW.date; END;
CREATE TRIGGER after_delete_on_message_edit_history AFTER DELETE ON message_edit_history BEGIN
    UPDATE message SET date_edited = IFNULL((SELECT MAX(date) FROM message_edit_history
        WHERE message_id = OLD.message_id), 0) WHERE ROWID = OLD.message_id; END;

INSERT INTO _SqliteDatabaseProperties (key, value) VALUES ('_ClientVersion', '18026');
INSERT INTO _SqliteDatabaseProperties (key, value) VALUES ('counter_in_all', '0');
INSERT INTO _SqliteDatabaseProperties (key, value) VALUES ('counter_out_all', '0');
INSERT INTO _SqliteDatabaseProperties (key, value) VALUES ('counter_last_reset', '0');
COMMIT;
)sql";

// An SQL literal, or NULL.
QString literal(const std::optional<QString>& text) {
    // A disengaged optional becomes the bare keyword NULL, so the column is stored as SQL NULL
    // rather than as the text "NULL" or an empty string.
    if (!text)
        return QStringLiteral("NULL");
    // The text is copied before quoting, because the optional passed in is const and callers may
    // reuse it.
    QString quoted = *text;
    // SQL escapes a single quote inside a string literal by doubling it, so O'Brien becomes
    // O''Brien. This keeps the generated INSERT text parseable whatever the message text holds.
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    // Wraps the escaped text in single quotes, so O'Brien ends as 'O''Brien' in the statement.
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// A plain QString always gives a quoted string literal, never NULL. This overload is for columns
// where a value is always present.
QString literal(const QString& text) {
    // Forwards to the optional overload so escaping is done in exactly one place.
    return literal(std::optional<QString>(text));
}

} // namespace

// Builds the SQL for one message and fills in missing guid and date on the message passed in. The
// caller can then read back the values that were used. The returned text has no BEGIN or COMMIT;
// addMessages supplies them.
QString ChatDatabaseFixture::insertStatements(ChatMessage& message) {
    // A missing guid gets a fresh random UUID in upper case without braces. The message table
    // declares guid UNIQUE NOT NULL, so every row needs a distinct one.
    if (message.guid.isEmpty())
        message.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Without an explicit date the message is stamped with the current time in database units. The
    // same value also feeds date_read below when the message is read.
    if (!message.date)
        message.date = databaseTimeNow();
    // Collects the optional handle insert and the message insert, each ending in ";\n", so they
    // run in order as one script.
    QString sql;
    // With neither a handle nor handleWithoutRow set, handle_id is stored as NULL instead of the
    // column default of 0.
    QString handleId = QStringLiteral("NULL");
    // handleWithoutRow makes handle_id refer to a row that does not exist in handle. This lets
    // readers be tested against a message whose sender cannot be resolved.
    if (message.handleWithoutRow) {
        // The id is computed inside SQLite at insert time: with handle rows up to ROWID 7 it is
        // 1007, and with an empty table it is 1000. Either way it lies above every existing handle
        // ROWID at that moment.
        handleId = QStringLiteral("(SELECT IFNULL(MAX(ROWID), 0) + 1000 FROM handle)");
    } else if (message.handle) {
        // INSERT OR IGNORE relies on the UNIQUE(id, service) constraint of handle. A second
        // message from the same address on the same service reuses the existing row instead of
        // failing. The address is stored both as id and as uncanonicalized_id, with a fixed
        // country.
        sql += QStringLiteral("INSERT OR IGNORE INTO handle (id, country, service, uncanonicalized_id) "
                              "VALUES (%1, 'us', %2, %1);\n")
                   .arg(literal(*message.handle), literal(message.service));
        // The handle's ROWID is looked up by the same id and service in a subquery. It is resolved
        // when the message insert runs, after the INSERT OR IGNORE above, whether the handle row
        // was just created or already existed.
        handleId = QStringLiteral("(SELECT ROWID FROM handle WHERE id = %1 AND service = %2)")
                       .arg(literal(*message.handle), literal(message.service));
    }
    // The account column takes one fixed literal for the SMS service and another for every other
    // service. It is inlined already quoted, so literal is not applied to it.
    const QString account = message.service == QStringLiteral("SMS") ? QStringLiteral("'P:+15555550199'")
                                                                     : QStringLiteral("'E:user@example.com'");
    // Numbered placeholders are filled in order: the five-argument arg fills %1 to %5, then each
    // single arg replaces the lowest number still left, giving %6 date, %7 date_read, %8 isFromMe,
    // %9 isRead and %10 group. %8 occurs twice, so is_from_me and is_sent always get the same
    // value. date_read equals date for a read message and is 0 otherwise. is_delivered and
    // is_finished are fixed to 1 and part_count to 1. Columns not listed take their schema
    // defaults, so error stays 0 and the failed-message-date insert trigger does not fire.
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
    // The returned script leaves chat_message_join untouched, so the group value written to
    // cache_roomnames is not recomputed by the join-table triggers.
    return sql;
}

// Construction leaves a fresh database with the full schema at path_. Any failure is reported only
// through errorString_, so tests should check it after construction.
ChatDatabaseFixture::ChatDatabaseFixture(QString path) : path_(std::move(path)) {
    // Creates the parent directory first, because SQLITE_OPEN_CREATE creates the file but not
    // missing directories.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // The -wal and -shm files are removed together with the database. A leftover write-ahead log
    // from an earlier run could otherwise be applied to the new file on open.
    for (const auto& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path_ + suffix);
    // QFile::encodeName turns the path into the local 8-bit file name form expected by
    // sqlite3_open_v2. The flags allow the file to be created because it was just deleted.
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &connection_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // sqlite3_errmsg is read from connection_ because sqlite3_open_v2 usually hands back a
        // handle even when opening fails. That handle still carries the error text.
        errorString_ = QString::fromUtf8(sqlite3_errmsg(connection_));
        // The schema is not applied after a failed open, so later inserts fail too and overwrite
        // errorString_ with their own error.
        return;
    }
    // With a busy timeout, this connection retries for up to 30 seconds when another connection
    // holds a lock on the same file, instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(connection_, 30'000);
    // The schema script switches to WAL mode, then creates every table, index and trigger between
    // its own BEGIN and COMMIT. A failure here is recorded in errorString_ and nothing else.
    execute(QString::fromUtf8(schema));
}

// Closing releases the connection opened in the constructor. The files stay on disk until the next
// fixture for the same path deletes them.
ChatDatabaseFixture::~ChatDatabaseFixture() {
    // sqlite3_close on a null pointer is a harmless no-op, so this also covers an open that
    // returned no handle.
    sqlite3_close(connection_);
}

// Runs a script of one or more statements and returns whether all of them succeeded. sqlite3_exec
// stops at the first failing statement, and statements before it stay applied. Success leaves
// errorString_ as it was, so it may still hold an older error.
bool ChatDatabaseFixture::execute(const QString& sql) {
    // sqlite3_exec allocates the error text only on failure. Starting from nullptr makes the null
    // check and sqlite3_free below correct in every case.
    char* message = nullptr;
    // No callback is passed, so rows returned by any SELECT in the script are discarded. This
    // method is only for statements whose effect matters.
    if (sqlite3_exec(connection_, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // Prefers the text sqlite3_exec produced for the failing statement. It falls back to the
    // connection's last error when none was allocated.
    errorString_ = QString::fromUtf8(message ? message : sqlite3_errmsg(connection_));
    // The text must be released with sqlite3_free because SQLite allocated it, and freeing a null
    // pointer does nothing.
    sqlite3_free(message);
    // A failed script may leave an open transaction behind, because an earlier BEGIN in the same
    // script is not undone; callers that batch statements must roll back themselves.
    return false;
}

// Convenience wrapper for a single message. It returns that message's guid, or an empty QString
// when the insert failed, because value(0) on an empty list gives a default-constructed string.
QString ChatDatabaseFixture::addMessage(const ChatMessage& message) {
    // The message is wrapped in a one-element list, so it gets the same transaction and rollback
    // handling as a batch.
    return addMessages({message}).value(0);
}

// Inserts all messages in one transaction, so either every row is stored or none is. It returns
// the guids in the order of the input. An empty input runs an empty transaction and also returns
// an empty list, so only errorString_ tells that case apart from a failure.
QStringList ChatDatabaseFixture::addMessages(const QList<ChatMessage>& messages) {
    // The guids are collected while the SQL is built, because insertStatements may generate them
    // on a copy that the caller never sees.
    QStringList guids;
    // A single BEGIN makes the whole batch one transaction, with one commit instead of one per
    // message.
    QString sql = QStringLiteral("BEGIN;\n");
    // Each row is taken by value because insertStatements fills in guid and date. The caller's
    // list therefore stays unchanged even though the returned guids include generated ones.
    for (auto row : messages) {
        // Messages are appended in input order, so later statements can see handle rows inserted
        // by earlier ones in the same batch.
        sql += insertStatements(row);
        // Records the guid after insertStatements has run, so a generated guid is reported and not
        // an empty one.
        guids << row.guid;
    }
    // COMMIT is appended to the same script, so it runs only when every insert before it
    // succeeded; sqlite3_exec stops at the first error.
    if (execute(sql + QStringLiteral("COMMIT;")))
        return guids;
    // The error of the failed batch is saved before rolling back, so the caller reads that message
    // afterwards.
    const auto error = errorString_;
    // The transaction opened by BEGIN is still active after a failed statement. Rolling it back
    // discards the inserts that did run and leaves the connection ready for the next call. Errors
    // from the rollback itself are ignored.
    sqlite3_exec(connection_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Restores the saved text so errorString_ describes the failed insert after the rollback.
    errorString_ = error;
    // An empty list means nothing from this batch was stored, since the rollback undid every row.
    return {};
}

// Converts a time into nanoseconds since 2001-01-01 00:00 UTC, the unit of the message date
// columns as this fixture writes them. Times before the reference give negative values.
std::int64_t ChatDatabaseFixture::databaseTime(const QDateTime& date) {
    // The reference instant is a function-local static, so it is built once, on first use, in a
    // thread-safe way.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // msecsTo gives whole milliseconds and multiplying by 1'000'000 turns them into nanoseconds.
    // So 2001-01-01 00:00:01 UTC is 1000 ms, which becomes 1'000'000'000. Sub-millisecond
    // precision is lost. The product fits in 64 bits only within about 292 years of the reference.
    return reference.msecsTo(date) * 1'000'000;
}

// Used by insertStatements as the default date for messages that carry none.
std::int64_t ChatDatabaseFixture::databaseTimeNow() {
    // Takes the current time in UTC directly, so the result does not depend on the machine's local
    // time zone.
    return databaseTime(QDateTime::currentDateTimeUtc());
}

} // namespace pinlet::test
