// pinlet-test-chatdb-writer <database>: a stand-in for the Messages app. Opens the database for
// writing, keeps it open, and runs each NUL-terminated SQL script read from standard input,
// answering "ok" or "error <message>" on a line of its own. Prints "ready" once open.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pinlet-test-chatdb-writer <database>\n";
        return 2;
    }
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(argv[1], &connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::cout << "error " << sqlite3_errmsg(connection) << std::endl;
        sqlite3_close(connection);
        return 1;
    }
    sqlite3_busy_timeout(connection, 30'000);
    std::cout << "ready" << std::endl;

    std::string script;
    while (std::getline(std::cin, script, '\0')) {
        char* message = nullptr;
        if (sqlite3_exec(connection, script.c_str(), nullptr, nullptr, &message) == SQLITE_OK) {
            std::cout << "ok" << std::endl;
        } else {
            std::cout << "error " << (message ? message : sqlite3_errmsg(connection)) << std::endl;
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_free(message);
    }
    sqlite3_close(connection);
    return 0;
}
