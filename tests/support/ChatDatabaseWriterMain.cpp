// pinlet-test-chatdb-writer [--close-after-each] <database>: a stand-in for the Messages app. Opens
// the database for writing and runs each NUL-terminated SQL script read from standard input,
// answering "ok" or "error <message>" on a line of its own. Prints "ready" once it has opened the
// database. It keeps its connection open, as the Messages app does; with --close-after-each it
// opens the database for each script and closes it again afterwards, as a writer does that holds
// no connection between writes (the close takes the database's lock once more, to checkpoint).
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

sqlite3* openDatabase(const char* path) {
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path, &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::cout << "error " << sqlite3_errmsg(connection) << std::endl;
        sqlite3_close(connection);
        return nullptr;
    }
    sqlite3_busy_timeout(connection, 30'000);
    return connection;
}

} // namespace

int main(int argc, char** argv) {
    const bool closeAfterEach = argc == 3 && std::strcmp(argv[1], "--close-after-each") == 0;
    if (argc != 2 && !closeAfterEach) {
        std::cerr << "usage: pinlet-test-chatdb-writer [--close-after-each] <database>\n";
        return 2;
    }
    const char* path = argv[argc - 1];
    sqlite3* connection = openDatabase(path);
    if (!connection)
        return 1;
    std::cout << "ready" << std::endl;
    if (closeAfterEach) {
        sqlite3_close(connection);
        connection = nullptr;
    }

    std::string script;
    while (std::getline(std::cin, script, '\0')) {
        if (!connection && !(connection = openDatabase(path)))
            continue;
        char* message = nullptr;
        const bool ok = sqlite3_exec(connection, script.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        const std::string error = ok ? std::string() : message ? message : sqlite3_errmsg(connection);
        sqlite3_free(message);
        if (!ok)
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        // Answered once closed, so that the next script opens the database afresh.
        if (closeAfterEach) {
            sqlite3_close(connection);
            connection = nullptr;
        }
        std::cout << (ok ? "ok" : "error " + error) << std::endl;
    }
    sqlite3_close(connection);
    return 0;
}
