#include "OTPParserFactory.h"

#include "AIOTPParser.h"
#include "Extraction/OTPParser.h"
#include "Services/Logger.h"
#include "Services/Settings.h"

namespace pinlet {

std::unique_ptr<OTPParserProtocol> OTPParserFactory::createParser() {
    const auto& logger = appLogger();
    if (logger.isInfoEnabled()) {
        logger.info("OTPParserFactory.createParser: Creating parser type=%{bool}d",
                    {settings::useAIForParsing.value()});
    }
    // Read again rather than reusing the logged value: this read is the one that decides.
    if (settings::useAIForParsing.value()) {
        logger.info("OTPParserFactory.createParser: Creating AI parser");
        return std::make_unique<AIOTPParser>();
    }
    logger.info("OTPParserFactory.createParser: Creating regular parser");
    return std::make_unique<OTPParser>();
}

} // namespace pinlet
