#pragma once

namespace pinlet {

// The process's limit on open descriptors. Desktop sessions commonly start programs with a soft
// limit of 1,024 under a much higher hard one, and every browser connection, database read and
// bus connection takes a descriptor: a program may raise its own soft limit as far as the hard one.
class OpenFileLimit {
public:
    // Raises the soft limit to the hard limit; logs and answers false when the system refuses.
    static bool raiseToHardLimit();

    // Gives a child the soft limit Pinlet started with. The programs Pinlet starts (the desktop's
    // opener, the browser or file manager it starts in turn, wl-copy) are not ours to raise, and
    // a program that watches its descriptors with select() breaks on one numbered past 1,023.
    // Safe between fork and exec: meant for QProcess::setChildProcessModifier.
    static void restoreInChild() noexcept;
};

} // namespace pinlet
