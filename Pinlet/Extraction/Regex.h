#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pinlet {

// A regular expression: its text, its ICU flags (UREGEX_*) and the engine's compiled form.
// Immutable once made and shared between threads and configurations.
//
// A pattern from outside is compiled when it is made, so that a bad one is refused at once. A
// built-in one is compiled the first time a search needs it: a compiled pattern that begins with a
// large character class such as \w holds some 40 KB, and most messages need few of the service
// patterns, so compiling the tables up front would keep megabytes resident that are rarely read.
class Regex {
public:
    Regex(icu::UnicodeString text, uint32_t flags, std::unique_ptr<icu::RegexPattern> compiled);
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    const icu::UnicodeString& text() const { return text_; }
    uint32_t flags() const { return flags_; }

    // The compiled form, compiled on the first call from any thread. A built-in pattern that does
    // not compile is a programming error and stops the process.
    const icu::RegexPattern& compiled() const;

    // Texts that every match contains, worked out from the text on the first call from any thread:
    // the runs of literal characters of a pattern without flags that has no alternation and nothing
    // optional. Empty when the pattern's shape does not allow a safe answer. A text that lacks one
    // of them cannot match, which spares the engine a search and a pattern its compile.
    const std::vector<icu::UnicodeString>& requiredLiterals() const;

private:
    icu::UnicodeString text_;
    uint32_t flags_;
    mutable std::once_flag compileOnce_;
    mutable std::unique_ptr<icu::RegexPattern> compiled_;
    mutable std::once_flag literalsOnce_;
    mutable std::vector<icu::UnicodeString> literals_;
};

using RegexPatternPtr = std::shared_ptr<const Regex>;

// A pattern text that the regular-expression engine refused.
class RegexCompileError : public std::runtime_error {
public:
    RegexCompileError(const std::string& pattern, UErrorCode status, const UParseError& where);
    UErrorCode status() const { return status_; }

private:
    UErrorCode status_;
};

// Compiles `pattern` with ICU `flags` (UREGEX_*) now; throws RegexCompileError.
RegexPatternPtr compileRegex(const icu::UnicodeString& pattern, uint32_t flags = 0);
RegexPatternPtr compileRegex(std::string_view utf8Pattern, uint32_t flags = 0);

// For the built-in tables: a pattern compiled on first use. `pattern` is a literal that lives as
// long as the program and is not copied.
RegexPatternPtr constantRegex(std::u16string_view pattern, uint32_t flags = 0);

// The pattern's text in UTF-8.
std::string regexText(const Regex& pattern);

// Searches over the whole of `text`, with no matching options; a null pattern matches nothing. A
// search is given up on after a fixed amount of the engine's work, some 100 ms on a current
// machine (a text crafted to make the engine backtrack), or at the engine's backtracking-stack
// limit, and then counts as no match from there on, so no input can make them fail; a search that
// ends within 50 ms is never cut short. The same text always gives the same result, however loaded
// or slow the machine. Safe from any thread.
namespace regex {

// Whether the pattern matches anywhere in `text`.
bool contains(const RegexPatternPtr& pattern, const icu::UnicodeString& text);

// Capture group 1 of the leftmost match; nothing when there is no match or when group 1 did not
// take part in that match.
std::optional<icu::UnicodeString> firstCapture(const RegexPatternPtr& pattern,
                                               const icu::UnicodeString& text);

// Visits capture group 1 of each non-overlapping match from left to right (passing over matches
// in which group 1 did not take part) until `visit` answers true; answers that capture.
std::optional<icu::UnicodeString> findCapture(const RegexPatternPtr& pattern, const icu::UnicodeString& text,
                                              const std::function<bool(const icu::UnicodeString&)>& visit);

} // namespace regex

} // namespace pinlet
