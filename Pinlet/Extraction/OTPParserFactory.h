#pragma once

#include "Extraction/OTPParserProtocol.h"

#include <memory>

namespace pinlet {

// Picks the strategy behind OTPParserProtocol. The message monitor asks once, at start-up, with
// the value of the "useAIForParsing" setting, so a change of the setting takes effect at the next
// launch.
class OTPParserFactory {
public:
    OTPParserFactory() = delete;

    // The remote AIOTPParser when `useAIForParsing`, otherwise the rule-based OTPParser with its
    // default configuration. Never fails; the caller owns the parser.
    static std::unique_ptr<OTPParserProtocol> createParser(bool useAIForParsing);
};

} // namespace pinlet
