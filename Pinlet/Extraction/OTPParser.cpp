#include "OTPParser.h"

#include "UnicodeText.h"

namespace pinlet {

OTPParser::OTPParser() : OTPParser(OTPParserConfiguration::defaultConfiguration()) {}

OTPParser::OTPParser(OTPParserConfiguration config) : config_(std::move(config)), logger_(appLogger()) {}

const OTPParserConfiguration& OTPParser::config() const {
    return config_;
}

void OTPParser::setConfig(OTPParserConfiguration config) {
    config_ = std::move(config);
}

std::optional<ParsedOTP> OTPParser::parseMessage(std::string_view message) {
    return std::nullopt;
}

bool OTPParser::isValidCodeInMessageContext(const icu::UnicodeString& lowerMessage,
                                            const icu::UnicodeString& code) const {
    return false;
}

bool OTPParser::isValidCodeInMessageContext(std::string_view lowerMessage, std::string_view code) const {
    return isValidCodeInMessageContext(unicode::fromUTF8(lowerMessage), unicode::fromUTF8(code));
}

std::optional<std::string> OTPParser::inferServiceFromMessage(std::string_view message) const {
    return inferServiceFromLowercased(unicode::lowercased(unicode::fromUTF8(message)));
}

std::optional<std::string> OTPParser::inferServiceFromMessage(const icu::UnicodeString& message) const {
    return inferServiceFromLowercased(unicode::lowercased(message));
}

std::optional<std::string> OTPParser::inferServiceFromLowercased(const icu::UnicodeString& lower) const {
    return std::nullopt;
}

} // namespace pinlet
