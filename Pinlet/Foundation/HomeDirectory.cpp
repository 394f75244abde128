/*
 * Finds the user's home folder from HOME, then the password database, then the root, and derives
 * the XDG config folder from it.
 */
#include "Foundation/HomeDirectory.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace pinlet {

std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

std::string configHomeDirectory() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && *configHome == '/')
        return configHome;
    auto home = homeDirectory();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // A home of "/" gives "/.config" rather than "//.config"; "/home/u/" gives "/home/u/.config".
    return (home == "/" ? std::string() : home) + "/.config";
}

} // namespace pinlet
