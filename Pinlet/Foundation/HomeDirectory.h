#pragma once

#include <string>

namespace pinlet {

// The current user's home folder: $HOME, or the password database's entry when HOME is unset or
// empty. Everything Pinlet keeps below the home (the Messages database, the preferences, the
// login item) is found from here, so that all of it comes from one home whatever the environment.
std::string homeDirectory();

// The XDG config home: $XDG_CONFIG_HOME when it is an absolute path (the base-directory rules
// ignore a relative one), else the home + "/.config".
std::string configHomeDirectory();

} // namespace pinlet
