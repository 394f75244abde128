#pragma once

#include <string>

namespace pinlet {

// The current user's home folder: $HOME, or the password database when HOME is unset or empty.
std::string homeDirectory();

// home + "/Library" + "Messages/chat.db": where the Messages database is read from.
std::string messagesDatabasePath();

// The user's Library folder: home + "/Library".
std::string libraryDirectory();

} // namespace pinlet
