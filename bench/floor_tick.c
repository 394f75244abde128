/* floor_tick <database> [seconds]: the least an idle tick of the monitor can cost. Once a second,
 * for `seconds` (for ever without it), it does only what every sync must: open the database
 * read-only by URI, prepare the monitor's statement, bind the window start of the last 24 hours
 * and "SMS", step through the rows, finalize and close. It reads no column, logs nothing and
 * keeps nothing. idle-cost.sh runs it beside the application and measures both the same way.
 *
 * The ticks run on a thread of their own, as every sync must run off the main thread: in a process
 * of one thread glibc's allocator takes no lock, a saving no application with a background sync
 * has. And the allocator is told to keep what it frees: by default it hands the memory of a closed
 * connection back to the kernel and the next tick takes it back page by page, which at 3,000 rows
 * in the window doubled the tick; that is this program's cost, not the work's. */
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

static long tick(const char* uri) {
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
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return rows;
}

struct Run {
    char uri[8192];
    long seconds;
    int status;
};

static void* run(void* argument) {
    struct Run* const ticks = argument;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long n = 0; ticks->seconds < 0 || n < ticks->seconds; ++n) {
        if (tick(ticks->uri) < 0) {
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
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: floor_tick <database> [seconds]\n");
        return 2;
    }
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    static struct Run ticks;
    fileURI(argv[1], ticks.uri, sizeof ticks.uri);
    ticks.seconds = argc == 3 ? strtol(argv[2], NULL, 10) : -1;

    pthread_t thread;
    if (pthread_create(&thread, NULL, run, &ticks) != 0) {
        fprintf(stderr, "floor_tick: cannot start a thread\n");
        return 1;
    }
    pthread_join(thread, NULL);
    if (ticks.status != 0)
        fprintf(stderr, "floor_tick: cannot read %s\n", argv[1]);
    return ticks.status;
}
