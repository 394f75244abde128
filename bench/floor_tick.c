/* floor_tick [--read-rows] <database> [seconds]: the least an idle tick of the monitor can cost.
 * Once a second, for `seconds` (for ever without it), it does only what every sync must: open the
 * database read-only by URI, prepare the monitor's statement, bind the window start of the last 24
 * hours and "SMS", step through the rows, finalize and close. It logs nothing and keeps nothing.
 * Without --read-rows it reads no column either: the bare statement. With it, it also reads what
 * the reader needs of every row before it can drop one, and nothing more: the storage classes of
 * guid, is_from_me, text, is_read and handle.id (a row counts as a message only when all five are
 * of the right class), the value of is_from_me, and, for a row that someone else sent, its GUID,
 * which tells whether the row was examined before. idle-cost.sh runs both beside the application
 * and measures all three the same way.
 *
 * SQLite is set up as the application sets it up (memory statistics off), so that the floor does
 * not carry a cost the application has shed. The ticks run on a thread of their own, as every sync
 * must run off the main thread: in a process of one thread glibc's allocator takes no lock, a
 * saving no application with a background sync has. And the allocator is told to keep what it
 * frees: by default it hands the memory of a closed connection back to the kernel and the next
 * tick takes it back page by page, which at 3,000 rows in the window doubled the tick; that is
 * this program's cost, not the work's. */
#include <sqlite3.h>

#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static const char* const query =
    "SELECT \"message\".\"guid\", \"message\".\"is_from_me\", \"message\".\"text\", "
    "\"message\".\"cache_roomnames\", \"message\".\"date\", \"message\".\"is_read\", \"handle\".\"id\", "
    "\"message\".\"service\" FROM \"message\" LEFT OUTER JOIN \"handle\" ON (\"message\".\"handle_id\" = "
    "\"handle\".\"ROWID\") WHERE ((\"message\".\"date\" > ?) AND (\"message\".\"service\" = ?)) ORDER BY "
    "\"message\".\"date\" ASC";

/* Seconds from 1970-01-01 to 2001-01-01, the epoch of database time. */
static const int64_t referenceSeconds = 978307200;

/* The path as a "file:" URI: every byte outside the unreserved set percent-encoded. */
static void fileURI(const char* path, char* uri, size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    size_t out = 0;
    out += (size_t)snprintf(uri, size, "file://");
    for (const unsigned char* c = (const unsigned char*)path; *c && out + 4 < size; ++c) {
        const int plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
                          *c == '-' || *c == '.' || *c == '_' || *c == '~' || *c == '/';
        if (plain) {
            uri[out++] = (char)*c;
        } else {
            uri[out++] = '%';
            uri[out++] = hex[*c >> 4];
            uri[out++] = hex[*c & 0x0f];
        }
    }
    uri[out] = '\0';
}

/* What the reader needs of the current row before it can drop it. Returns whether the row reads as
 * a message; adds the GUID's length to `seen` so that no read can be left out. */
static int readRow(sqlite3_stmt* row, size_t* seen) {
    if (sqlite3_column_type(row, 1) != SQLITE_INTEGER)
        return 0;
    const int fromMe = sqlite3_column_int64(row, 1) != 0;
    if (sqlite3_column_type(row, 0) != SQLITE_TEXT || sqlite3_column_type(row, 2) != SQLITE_TEXT ||
        sqlite3_column_type(row, 5) != SQLITE_INTEGER || sqlite3_column_type(row, 6) != SQLITE_TEXT)
        return 0;
    if (!fromMe && sqlite3_column_text(row, 0))
        *seen += (size_t)sqlite3_column_bytes(row, 0);
    return 1;
}

/* Kept, so that the reads of the GUIDs cannot be optimised away. */
static volatile size_t guidBytes;

static long tick(const char* uri, int readRows) {
    const int64_t windowStart = ((int64_t)time(NULL) - 86400 - referenceSeconds) * 1000000000LL;
    sqlite3* connection = NULL;
    sqlite3_stmt* statement = NULL;
    long rows = -1;
    if (sqlite3_open_v2(uri, &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX,
                        NULL) == SQLITE_OK &&
        sqlite3_prepare_v2(connection, query, -1, &statement, NULL) == SQLITE_OK) {
        sqlite3_bind_int64(statement, 1, windowStart);
        sqlite3_bind_text(statement, 2, "SMS", -1, SQLITE_STATIC);
        rows = 0;
        size_t seen = 0;
        if (readRows) {
            /* As the application walks the rows: holding the connection's lock, so that each
             * column read re-enters it instead of taking it. */
            sqlite3_mutex* const lock = sqlite3_db_mutex(connection);
            sqlite3_mutex_enter(lock);
            while (sqlite3_step(statement) == SQLITE_ROW)
                rows += readRow(statement, &seen);
            sqlite3_mutex_leave(lock);
        } else {
            while (sqlite3_step(statement) == SQLITE_ROW)
                ++rows;
        }
        guidBytes = seen;
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return rows;
}

struct Run {
    char uri[8192];
    int readRows;
    long seconds;
    int status;
};

static void* run(void* argument) {
    struct Run* const ticks = argument;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long n = 0; ticks->seconds < 0 || n < ticks->seconds; ++n) {
        if (tick(ticks->uri, ticks->readRows) < 0) {
            ticks->status = 1;
            return NULL;
        }
        next.tv_sec += 1;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR) {
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    static struct Run ticks;
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--read-rows") == 0) {
        ticks.readRows = 1;
        first = 2;
    }
    if (argc - first < 1 || argc - first > 2) {
        fprintf(stderr, "usage: floor_tick [--read-rows] <database> [seconds]\n");
        return 2;
    }
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    fileURI(argv[first], ticks.uri, sizeof ticks.uri);
    ticks.seconds = argc - first == 2 ? strtol(argv[first + 1], NULL, 10) : -1;

    pthread_t thread;
    if (pthread_create(&thread, NULL, run, &ticks) != 0) {
        fprintf(stderr, "floor_tick: cannot start a thread\n");
        return 1;
    }
    pthread_join(thread, NULL);
    if (ticks.status != 0)
        fprintf(stderr, "floor_tick: cannot read %s\n", argv[first]);
    return ticks.status;
}
