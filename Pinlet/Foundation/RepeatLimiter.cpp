/*
 * Tells floods of one key apart: check counts a key's occurrences in an interval opened by its
 * first one, lets the first burst_ through with their own tag and answers later ones as repeats
 * carrying the tag of the last one passed. A line that exceeded the burst stays flooding into the
 * next interval, so a steady flood keeps counting. Intervals ending with repeats and text are
 * queued for takeEnded. forgetStopped sweeps out quiet lines about once an interval, and makeRoom
 * bounds the table at maximumLines.
 */
#include "Foundation/RepeatLimiter.h"

#include <utility>

namespace pinlet {

RepeatLimiter::RepeatLimiter(std::size_t burst, std::chrono::milliseconds interval)
    : burst_(burst), interval_(interval) {}

RepeatLimiter::Verdict RepeatLimiter::check(std::uint64_t key, TimePoint now, std::uint64_t tag,
                                            std::string_view text) {
    // Sweeps once nextLook_ has passed, or when the clock has gone back more than an interval.
    if (now >= nextLook_ || now < nextLook_ - interval_)
        forgetStopped(now);
    auto found = lines_.find(key);
    if (found == lines_.end()) {
        makeRoom(now);
        found = lines_.emplace(key, Line{now, 0, 0, false, tag, std::string(text)}).first;
    } else if (intervalEnded(found->second, now)) {
        endInterval(found->second, now);
    }
    Line& line = found->second;
    ++line.occurrences;
    // With a burst of 100, occurrences 1 to 100 pass and record their tags; the 101st returns the
    // 100th's tag.
    if (line.flooding || line.occurrences > burst_) {
        ++line.repeats;
        return {true, line.tag};
    }
    line.tag = tag;
    return {false, tag};
}

void RepeatLimiter::retag(std::uint64_t key, std::uint64_t tag) {
    if (const auto found = lines_.find(key); found != lines_.end())
        found->second.tag = tag;
}

std::vector<RepeatLimiter::Repeats> RepeatLimiter::takeEnded() {
    return std::exchange(ended_, {});
}

// A clock step back before the line's start also ends its interval.
bool RepeatLimiter::intervalEnded(const Line& line, TimePoint now) const {
    return now - line.start >= interval_ || now < line.start;
}

void RepeatLimiter::endInterval(Line& line, TimePoint now) {
    if (line.repeats > 0 && !line.text.empty())
        ended_.push_back({line.text, line.repeats});
    // Still flooding when the interval was full and has only just ended: a line that went quiet
    // for a whole interval since is not.
    line.flooding = line.occurrences > burst_ && now - line.start < 2 * interval_ && now >= line.start;
    line.start = now;
    line.occurrences = 0;
    line.repeats = 0;
}

void RepeatLimiter::forgetStopped(TimePoint now) {
    nextLook_ = now + interval_;
    // Lines still flooding are kept even when their interval ended, so the flood goes on being
    // counted on its entry.
    for (auto it = lines_.begin(); it != lines_.end();) {
        Line& line = it->second;
        if (intervalEnded(line, now)) {
            endInterval(line, now);
            if (!line.flooding) {
                it = lines_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void RepeatLimiter::makeRoom(TimePoint now) {
    if (lines_.size() < maximumLines)
        return;
    forgetStopped(now);
    // Lines that have not repeated lose nothing by being forgotten: should they come again, they
    // pass as they would have.
    std::erase_if(lines_, [this](const auto& entry) {
        return !entry.second.flooding && entry.second.occurrences <= burst_;
    });
    if (lines_.size() < maximumLines)
        return;
    // The last resort reports every pending repeat count before the whole table is forgotten.
    for (auto& [key, line] : lines_) {
        if (line.repeats > 0 && !line.text.empty())
            ended_.push_back({line.text, line.repeats});
    }
    lines_.clear();
}

} // namespace pinlet
