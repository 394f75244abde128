#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pinlet {

// A compiled ICU pattern. Compiled patterns are immutable and shared between threads and
// configurations.
using RegexPatternPtr = std::shared_ptr<const icu::RegexPattern>;

// A pattern text that the regular-expression engine refused.
class RegexCompileError : public std::runtime_error {
public:
    RegexCompileError(const std::string& pattern, UErrorCode status, const UParseError& where);
    UErrorCode status() const { return status_; }

private:
    UErrorCode status_;
};

// Compiles `pattern` with ICU `flags` (UREGEX_*); throws RegexCompileError.
RegexPatternPtr compileRegex(const icu::UnicodeString& pattern, uint32_t flags = 0);
RegexPatternPtr compileRegex(std::string_view utf8Pattern, uint32_t flags = 0);

// For the built-in tables: a pattern that does not compile is a programming error and stops the
// process.
RegexPatternPtr compileConstantRegex(const icu::UnicodeString& pattern, uint32_t flags = 0);

// The pattern's text in UTF-8.
std::string regexText(const icu::RegexPattern& pattern);

// Texts that every match of `pattern` contains, worked out from its text: the runs of literal
// characters of a pattern compiled without flags that has no alternation and nothing optional.
// Empty when the pattern's shape does not allow a safe answer. A text that lacks one of them
// cannot match, which spares the engine a search.
std::vector<icu::UnicodeString> requiredLiterals(const icu::RegexPattern& pattern);

// Searches over the whole of `text`, with no matching options; a null pattern matches nothing. A
// search is given up on after 100 ms of its thread's processor time (a text crafted to make the
// engine backtrack) or at the engine's backtracking-stack limit, and then counts as no match from
// there on, so no input can make them fail; a search that ends within 50 ms is never cut short.
// Safe from any thread.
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
