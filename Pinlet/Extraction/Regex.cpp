#include "Regex.h"

#include "UnicodeText.h"

#include <cstdio>
#include <cstdlib>

namespace pinlet {

namespace {

std::string describe(const std::string& pattern, UErrorCode status, const UParseError& where) {
    return "Invalid regular expression \"" + pattern + "\": " + u_errorName(status) + " at line " +
           std::to_string(where.line) + ", offset " + std::to_string(where.offset);
}

} // namespace

RegexCompileError::RegexCompileError(const std::string& pattern, UErrorCode status, const UParseError& where)
    : std::runtime_error(describe(pattern, status, where)), status_(status) {}

RegexPatternPtr compileRegex(const icu::UnicodeString& pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, flags, where, status));
    if (U_FAILURE(status) || !compiled)
        throw RegexCompileError(unicode::toUTF8(pattern), status, where);
    return RegexPatternPtr(std::move(compiled));
}

RegexPatternPtr compileRegex(std::string_view utf8Pattern, uint32_t flags) {
    return compileRegex(unicode::fromUTF8(utf8Pattern), flags);
}

RegexPatternPtr compileConstantRegex(const icu::UnicodeString& pattern, uint32_t flags) {
    try {
        return compileRegex(pattern, flags);
    } catch (const RegexCompileError& error) {
        std::fprintf(stderr, "Fatal error: %s\n", error.what());
        std::abort();
    }
}

std::string regexText(const icu::RegexPattern& pattern) {
    return unicode::toUTF8(pattern.pattern());
}

namespace regex {

namespace {

// Bounds one search: the tables need a few thousand engine steps on ordinary messages, so this
// only ever stops a pathological text from holding the sync for seconds. The unit is ICU's
// (about ten thousand steps).
constexpr int32_t searchTimeLimit = 2000;

std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern,
                                               const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    if (U_FAILURE(status) || !matcher)
        return nullptr;
    matcher->setTimeLimit(searchTimeLimit, status);
    return U_SUCCESS(status) ? std::move(matcher) : nullptr;
}

// Group 1 of the matcher's current match, or nothing when the pattern has no group 1 or the
// group did not take part.
std::optional<icu::UnicodeString> captureOfMatch(const icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher.start(1, status);
    const int32_t end = matcher.end(1, status);
    if (U_FAILURE(status) || start < 0 || end < start)
        return std::nullopt;
    return icu::UnicodeString(matcher.input(), start, end - start);
}

bool findNext(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    return matcher.find(status) && U_SUCCESS(status);
}

} // namespace

bool contains(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    const auto matcher = makeMatcher(pattern, text);
    return matcher && findNext(*matcher);
}

std::optional<icu::UnicodeString> firstCapture(const icu::RegexPattern& pattern,
                                               const icu::UnicodeString& text) {
    const auto matcher = makeMatcher(pattern, text);
    if (!matcher || !findNext(*matcher))
        return std::nullopt;
    return captureOfMatch(*matcher);
}

std::optional<icu::UnicodeString> findCapture(const icu::RegexPattern& pattern,
                                              const icu::UnicodeString& text,
                                              const std::function<bool(const icu::UnicodeString&)>& visit) {
    const auto matcher = makeMatcher(pattern, text);
    if (!matcher)
        return std::nullopt;
    while (findNext(*matcher)) {
        auto capture = captureOfMatch(*matcher);
        if (capture && visit(*capture))
            return capture;
    }
    return std::nullopt;
}

} // namespace regex

} // namespace pinlet
