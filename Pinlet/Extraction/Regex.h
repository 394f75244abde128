#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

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

} // namespace pinlet
