/*
 * Builds the database path from homeDirectory(), stripping trailing slashes so that a home of "/"
 * gives "/Library" rather than "//Library".
 */
#include "Messages/DatabaseLocation.h"

#include "Foundation/HomeDirectory.h"

namespace pinlet {

std::string libraryDirectory() {
    auto home = homeDirectory();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home == "/" ? std::string("/Library") : home + "/Library";
}

std::string messagesDatabasePath() {
    return libraryDirectory() + "/Messages/chat.db";
}

} // namespace pinlet
