#pragma once

#include "Foundation/RepeatLimiter.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace pinlet {

// Standard error as the logger writes to it: each line behind its time stamp, and repeats of a
// line rate-limited as journald does. A line passes three times a minute; its further repeats
// are counted and written as one line once the minute is over, the line itself followed by
// "(suppressed <count> repeats)", and while it keeps coming more than three times a minute that
// count is all that is written of it. A refused connection logged thousands of times a second,
// or an error of a check that runs every few seconds, so writes a few lines and then one a
// minute; distinct lines are never held back. Usable from any thread.
class StandardErrorLog {
public:
    static constexpr std::size_t burst = 3;
    static constexpr std::chrono::seconds interval{60};

    StandardErrorLog();
    StandardErrorLog(const StandardErrorLog&) = delete;
    StandardErrorLog& operator=(const StandardErrorLog&) = delete;

    static StandardErrorLog& shared();

    // Writes `line` (without time stamp or line break) as logged at `date`, unless it is a
    // repeat to be counted; first the counts of lines whose minute has ended.
    void write(std::chrono::system_clock::time_point date, std::string_view line);

private:
    std::mutex mutex_;
    RepeatLimiter limiter_;
    std::string buffer_;
};

} // namespace pinlet
