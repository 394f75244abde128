#pragma once

namespace pinlet {

// The process's limit on open descriptors. Desktop sessions commonly start programs with a soft
// limit of 1,024 under a much higher hard one, and every browser connection, database read and
// bus connection takes a descriptor: a program may raise its own soft limit as far as the hard one.
class OpenFileLimit {
public:
    // Raises the soft limit to the hard limit; logs and answers false when the system refuses.
    static bool raiseToHardLimit();
};

} // namespace pinlet
