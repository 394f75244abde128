#pragma once

#include "Extraction/OTPParserConfiguration.h"
#include "Extraction/OTPParserProtocol.h"
#include "Extraction/ParsedOTP.h"

#include "Foundation/Logger.h"

#include <unicode/unistr.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pinlet {

// The built-in strategy: finds a one-time code and, where it can, the sending service with the
// rule tables, its configuration and the special-case rules. It needs no network and never
// fails; every message ends in a code or in nothing, and the same text always gives the same
// result. Concurrent parses are safe as long as nobody calls setConfig() at the same time.
class OTPParser : public OTPParserProtocol {
public:
    // Three, three and four digits separated by full stops, optionally after "call": a message
    // holding one is never parsed.
    static constexpr std::u16string_view phoneNumberPattern = uR"re((?:call\s+)?(\d{3}\.\d{3}\.\d{4}))re";

    // The default configuration: the built-in service patterns and known services, no custom
    // patterns.
    OTPParser();
    explicit OTPParser(OTPParserConfiguration config);

    const OTPParserConfiguration& config() const;
    void setConfig(OTPParserConfiguration config);

    // Never throws: invalid UTF-8 is converted leniently, and a search the regular-expression
    // engine gives up on counts as no match.
    std::optional<ParsedOTP> parseMessage(std::string_view message) override;

    // Whether `code` stands in an acceptable place in `lowerMessage`, judged at the code's first
    // occurrence: not after "/", "\" or "$", followed by the end of the text or an allowed next
    // character, and not ending like a time ("am", "pm") or an ordinal ("st", "nd", "rd", "th").
    bool isValidCodeInMessageContext(const icu::UnicodeString& lowerMessage,
                                     const icu::UnicodeString& code) const;
    bool isValidCodeInMessageContext(std::string_view lowerMessage, std::string_view code) const;
    bool isValidCodeInMessageContext(const char* lowerMessage, const char* code) const {
        return isValidCodeInMessageContext(std::string_view(lowerMessage), std::string_view(code));
    }

    // The service named in `message` (as received; lowercased here): the first service pattern
    // whose first match is no stop word, else the first known service contained in the text.
    std::optional<std::string> inferServiceFromMessage(std::string_view message) const;

private:
    std::optional<ParsedOTP> parse(const icu::UnicodeString& text) const;
    std::optional<std::string> inferServiceFromLowercased(const icu::UnicodeString& lower) const;

    OTPParserConfiguration config_;
    // config_.knownServices converted once, for the substring search in UTF-16.
    std::vector<icu::UnicodeString> knownServicesUTF16_;
    Logger logger_;
};

} // namespace pinlet
