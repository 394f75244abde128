/*
 * Chooses the remote AI parser or the rule-based parser from one flag and logs the choice; the
 * caller owns the new parser.
 */
#include "Extraction/OTPParserFactory.h"

#include "Extraction/AIOTPParser.h"
#include "Extraction/OTPParser.h"
#include "Foundation/Logger.h"

namespace pinlet {

std::unique_ptr<OTPParserProtocol> OTPParserFactory::createParser(bool useAIForParsing) {
    const auto& logger = appLogger();
    // Logged before branching, so each call writes two info lines.
    logger.info("OTPParserFactory.createParser: Creating parser type=%{bool}d", {useAIForParsing});
    if (useAIForParsing) {
        logger.info("OTPParserFactory.createParser: Creating AI parser");
        return std::make_unique<AIOTPParser>();
    }
    logger.info("OTPParserFactory.createParser: Creating regular parser");
    return std::make_unique<OTPParser>();
}

} // namespace pinlet
