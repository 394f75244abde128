#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pinlet {

// Tells the first few occurrences of a log line from its repeats, line by line, as journald
// rate-limits a service: within an interval that begins at a line's first occurrence, the first
// `burst` occurrences pass and the rest are repeats. Unlike journald, a line that is still
// flooding when its interval ends gets no new burst: as long as each interval holds more than
// `burst` of it, it is only counted, so a line repeated for hours passes `burst` times in all.
// A line that spends an interval with `burst` occurrences or fewer starts afresh.
//
// Lines are named by a 64-bit hash of whatever makes them the same line, so that checking one
// copies nothing. A flood of distinct lines is bounded too: the limiter forgets lines that have
// stopped (and, beyond `maximumLines`, lines that have not yet repeated), so it never holds more
// than that many. Not thread-safe: its owner guards it.
class RepeatLimiter {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static constexpr std::size_t maximumLines = 4096;

    struct Verdict {
        bool isRepeat = false;
        // For a repeat, the tag given with the line's last occurrence that passed.
        std::uint64_t tag = 0;
    };
    // The repeats of one line that an interval held, for a line checked with a text.
    struct Repeats {
        std::string text;
        std::uint64_t count = 0;
    };

    RepeatLimiter(std::size_t burst, std::chrono::milliseconds interval);

    // Counts one occurrence of the line `key` at `now`. An occurrence that passes keeps `tag`.
    // `text` is kept from the line's first occurrence to report its repeats by takeEnded().
    // A clock set back ends the line's interval, so that nothing stays suppressed for the time
    // the clock went back.
    Verdict check(std::uint64_t key, TimePoint now, std::uint64_t tag = 0, std::string_view text = {});
    // Points the line's later repeats at another tag.
    void retag(std::uint64_t key, std::uint64_t tag);
    // The lines checked with a text whose repeats were counted in an interval that has ended
    // since the last call, oldest interval first. An interval's end is noticed at the line's next
    // occurrence, or at any check once a whole interval has passed since the last look.
    std::vector<Repeats> takeEnded();
    std::size_t size() const { return lines_.size(); }

private:
    struct Line {
        TimePoint start;
        std::uint64_t occurrences = 0;
        std::uint64_t repeats = 0;
        bool flooding = false;
        std::uint64_t tag = 0;
        std::string text;
    };

    bool intervalEnded(const Line& line, TimePoint now) const;
    void endInterval(Line& line, TimePoint now);
    void forgetStopped(TimePoint now);
    void makeRoom(TimePoint now);

    std::size_t burst_;
    std::chrono::milliseconds interval_;
    std::unordered_map<std::uint64_t, Line> lines_;
    std::vector<Repeats> ended_;
    TimePoint nextLook_{};
};

} // namespace pinlet
