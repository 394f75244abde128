#include "OTPParserConfiguration.h"

#include "OTPParserContants.h"

#include <nlohmann/json.hpp>

namespace pinlet {

OTPParserConfiguration OTPParserConfiguration::defaultConfiguration() {
    return OTPParserConfiguration{defaultServicePatterns(), defaultKnownServices(), {}};
}

void to_json(nlohmann::json& json, const OTPParserCustomPatternConfiguration& custom) {
    json = nlohmann::json::object();
}

void from_json(const nlohmann::json& json, OTPParserCustomPatternConfiguration& custom) {}

void to_json(nlohmann::json& json, const OTPParserConfiguration& config) {
    json = nlohmann::json::object();
}

void from_json(const nlohmann::json& json, OTPParserConfiguration& config) {}

} // namespace pinlet
