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

} // namespace pinlet
