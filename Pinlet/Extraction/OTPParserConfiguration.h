#pragma once

#include "Extraction/Regex.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace pinlet {

// One extra code pattern. The parser searches `matcherPattern` in the lowercased message and
// takes its capture group 1 as the code; `codeExtractorPattern` is only carried along with the
// record.
struct OTPParserCustomPatternConfiguration {
    RegexPatternPtr matcherPattern;
    RegexPatternPtr codeExtractorPattern;
    std::string serviceName;
};

// What the rule-based parser takes from outside its fixed tables.
struct OTPParserConfiguration {
    // Tried in order; each has one capture group, the service name.
    std::vector<RegexPatternPtr> servicePatterns;
    // Looked for, in order, as substrings of the lowercased message.
    std::vector<std::string> knownServices;
    // Tried before the standard code patterns, without the context check.
    std::vector<OTPParserCustomPatternConfiguration> customPatterns;

    // The built-in service patterns and known services (shared, not copied), no custom patterns.
    static OTPParserConfiguration defaultConfiguration();
};

// JSON form: {"servicePatterns": [text...], "knownServices": [text...], "customPatterns": [
// {"matcherPattern": text, "codeExtractorPattern": text, "serviceName": text}...]}. Patterns are
// written as their text alone. Decoding requires every key, ignores other keys, compiles service
// patterns without options and custom patterns case-insensitive with dot-matches-all; it throws
// nlohmann::json::exception for a missing key or a wrong type and RegexCompileError for a pattern
// that does not compile, and then yields no record.
void to_json(nlohmann::json& json, const OTPParserCustomPatternConfiguration& custom);
void from_json(const nlohmann::json& json, OTPParserCustomPatternConfiguration& custom);
void to_json(nlohmann::json& json, const OTPParserConfiguration& config);
void from_json(const nlohmann::json& json, OTPParserConfiguration& config);

} // namespace pinlet
