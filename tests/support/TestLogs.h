#pragma once

#include <QString>

namespace pinlet::test {

// Where a test on a desktop of its own keeps what its programs said, so that a failure explains
// itself after the fact, however the test ended: <test output>/logs/<test program>/
// (build/test-output/logs/... under CTest), emptied when the program first asks for it, so that it
// holds the last run's logs. The desktops of tests/support write their programs' output there,
// one file each, as it comes.
class TestLogs {
public:
    static QString folder();
    // A file of folder() for a new log: `name` the first time, then with "-2", "-3"... before
    // its suffix, so that a program started twice keeps both logs. Main thread only.
    static QString path(const QString& name);
    // From now on, what this process writes to standard error is kept in "test.log" as well, with
    // Pinlet's info lines (private values redacted, as on standard error), as it comes: through
    // tee, which passes it on to standard error as before. Once per process; later calls do
    // nothing.
    static void keepStandardError();
};

} // namespace pinlet::test
