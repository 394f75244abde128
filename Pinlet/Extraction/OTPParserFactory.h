#pragma once

#include "OTPParserProtocol.h"

#include <memory>

namespace pinlet {

// Picks the strategy behind OTPParserProtocol from the "useAIForParsing" setting. The message
// monitor asks once, at start-up, so a change of the setting takes effect at the next launch.
class OTPParserFactory {
public:
    OTPParserFactory() = delete;

    // The remote AIOTPParser when "useAIForParsing" is on, otherwise the rule-based OTPParser with
    // its default configuration. Never fails; the caller owns the parser.
    static std::unique_ptr<OTPParserProtocol> createParser();
};

} // namespace pinlet
