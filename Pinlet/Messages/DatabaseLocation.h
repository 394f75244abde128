#pragma once

#include <string>

namespace pinlet {

// home + "/Library" + "Messages/chat.db": where the Messages database is read from, the home being
// homeDirectory() (Foundation/HomeDirectory.h).
std::string messagesDatabasePath();

// The user's Library folder: home + "/Library".
std::string libraryDirectory();

} // namespace pinlet
