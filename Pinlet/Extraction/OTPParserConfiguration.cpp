/*
 * Converts the parser configuration to and from JSON through nlohmann's to_json and from_json
 * hooks, and builds the default configuration from the shared constant tables. Patterns travel as
 * their source text: encoding writes each pattern's text, and decoding compiles it again. Each
 * decoder reads and compiles every part into locals before it assigns the output.
 */
#include "Extraction/OTPParserConfiguration.h"

#include "Extraction/OTPParserContants.h"

#include <nlohmann/json.hpp>

namespace pinlet {

namespace {

// Both patterns of a custom record get these flags, while service patterns are compiled with none.
constexpr uint32_t customPatternFlags = UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL;

std::string textOf(const RegexPatternPtr& pattern) {
    // A null pattern is written as an empty string.
    return pattern ? regexText(*pattern) : std::string();
}

} // namespace

OTPParserConfiguration OTPParserConfiguration::defaultConfiguration() {
    return OTPParserConfiguration{defaultServicePatterns(), defaultKnownServices(), {}};
}

void to_json(nlohmann::json& json, const OTPParserCustomPatternConfiguration& custom) {
    json = nlohmann::json{
        {"matcherPattern", textOf(custom.matcherPattern)},
        {"codeExtractorPattern", textOf(custom.codeExtractorPattern)},
        {"serviceName", custom.serviceName},
    };
}

void from_json(const nlohmann::json& json, OTPParserCustomPatternConfiguration& custom) {
    // Everything is read and compiled before the record is touched, so a failure leaves none.
    const auto matcherText = json.at("matcherPattern").get<std::string>();
    const auto extractorText = json.at("codeExtractorPattern").get<std::string>();
    auto serviceName = json.at("serviceName").get<std::string>();
    auto matcher = compileRegex(matcherText, customPatternFlags);
    auto extractor = compileRegex(extractorText, customPatternFlags);
    custom =
        OTPParserCustomPatternConfiguration{std::move(matcher), std::move(extractor), std::move(serviceName)};
}

void to_json(nlohmann::json& json, const OTPParserConfiguration& config) {
    auto patterns = nlohmann::json::array();
    for (const auto& pattern : config.servicePatterns)
        patterns.push_back(textOf(pattern));
    // customPatterns is converted element by element through the record overload of to_json above.
    json = nlohmann::json{
        {"servicePatterns", std::move(patterns)},
        {"knownServices", config.knownServices},
        {"customPatterns", config.customPatterns},
    };
}

void from_json(const nlohmann::json& json, OTPParserConfiguration& config) {
    // Read order only decides which missing key is reported first; config is assigned only after
    // all three parts have succeeded.
    auto knownServices = json.at("knownServices").get<std::vector<std::string>>();
    const auto patternTexts = json.at("servicePatterns").get<std::vector<std::string>>();
    std::vector<RegexPatternPtr> servicePatterns;
    servicePatterns.reserve(patternTexts.size());
    for (const auto& text : patternTexts)
        servicePatterns.push_back(compileRegex(text));
    auto customPatterns = json.at("customPatterns").get<std::vector<OTPParserCustomPatternConfiguration>>();
    config = OTPParserConfiguration{std::move(servicePatterns), std::move(knownServices),
                                    std::move(customPatterns)};
}

} // namespace pinlet
