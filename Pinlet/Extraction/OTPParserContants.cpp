#include "OTPParserContants.h"

namespace pinlet {

const RegexPatternPtr& googleCodeRegex() {
    static const RegexPatternPtr pattern = compileConstantRegex(u"\\b(G-[A-Z0-9]{5})\\b");
    return pattern;
}

const std::vector<RegexPatternPtr>& standardCodeRegexes() {
    static const std::vector<RegexPatternPtr> patterns{};
    return patterns;
}

const std::vector<std::string>& defaultKnownServices() {
    static const std::vector<std::string> services{};
    return services;
}

const std::set<std::string, std::less<>>& serviceStopWords() {
    static const std::set<std::string, std::less<>> words{};
    return words;
}

const std::vector<RegexPatternPtr>& defaultServicePatterns() {
    static const std::vector<RegexPatternPtr> patterns{};
    return patterns;
}

} // namespace pinlet
