/*
 * Finds a code by posting the message text to the extraction service. The to_json and from_json
 * functions map the request and response, and AIOTPParserError carries the reason a call reached
 * no verdict. parseMessage rejects empty text, posts through APIClient and turns every exception
 * into apiError. A missing, null or empty code becomes an empty result.
 */
#include "Extraction/AIOTPParser.h"

#include "Extraction/UnicodeText.h"
#include "pinlet/BuildConfig.h"

#include <utility>

namespace pinlet {

void to_json(nlohmann::json& json, const ExtractCodeRequest& request) {
    json = nlohmann::json{{"message", request.message}};
}

// at("service") throws when the member is absent, and post reports that as a decodingError; a
// missing or null "code" both leave response.code empty.
void from_json(const nlohmann::json& json, ExtractCodeResponse& response) {
    response.service = json.at("service").get<std::string>();
    const auto code = json.find("code");
    if (code == json.end() || code->is_null())
        response.code.reset();
    else
        response.code = code->get<std::string>();
}

// description_ names only the case number; for example, invalidMessage, the third case, gives
// "error 2". As a result, what() never exposes the payload.
AIOTPParserError::AIOTPParserError(Case errorCase, std::string payload)
    : case_(errorCase),
      payload_(std::move(payload)),
      description_("The operation couldn't be completed. (pinlet.AIOTPParserError error " +
                   std::to_string(static_cast<int>(errorCase)) + ".)") {}

AIOTPParserError AIOTPParserError::apiError(std::string description) {
    return AIOTPParserError(Case::apiError, std::move(description));
}

AIOTPParserError AIOTPParserError::parsingError(std::string description) {
    return AIOTPParserError(Case::parsingError, std::move(description));
}

AIOTPParserError AIOTPParserError::invalidMessage() {
    return AIOTPParserError(Case::invalidMessage, {});
}

AIOTPParserError AIOTPParserError::noCodeFound() {
    return AIOTPParserError(Case::noCodeFound, {});
}

const char* AIOTPParserError::what() const noexcept {
    return description_.c_str();
}

AIOTPParser::AIOTPParser() : AIOTPParser(APIClient(appLogger(), build::extractionBaseURL)) {}

AIOTPParser::AIOTPParser(APIClient client, Logger logger)
    : client_(std::move(client)), logger_(std::move(logger)) {
    logger_.info("AIOTPParser.init: Initialized with API client");
}

std::optional<ParsedOTP> AIOTPParser::parseMessage(std::string_view message) {
    if (message.empty()) {
        logger_.error("AIOTPParser.parseMessage: Empty message received");
        // Thrown before any request is built, so an empty text never reaches the network.
        throw AIOTPParserError::invalidMessage();
    }
    logger_.debug("AIOTPParser.parseMessage: Processing message of length %ld",
                  {unicode::characterCount(message)});

    ExtractCodeResponse response;
    try {
        response = client_.post<ExtractCodeResponse>(endpoint, ExtractCodeRequest{std::string(message)});
    } catch (const APIError& error) {
        // The client has logged the payload; only the generic description travels further.
        logger_.error("AIOTPParser.parseMessage: API error - %@", {LogArg::error(error.what())});
        throw AIOTPParserError::apiError(error.what());
    } catch (const std::exception& error) {
        logger_.error("AIOTPParser.parseMessage: Unexpected error - %s", {error.what()});
        throw AIOTPParserError::apiError(error.what());
    }

    // An empty code counts as none: {"service":"x","code":""} returns nullopt, just like a null
    // code, and the service name is discarded.
    if (response.code && !response.code->empty()) {
        logger_.debug("AIOTPParser.parseMessage: Successfully parsed message");
        return ParsedOTP{std::move(response.service), std::move(*response.code)};
    }
    logger_.info("AIOTPParser.parseMessage: No code found in message");
    return std::nullopt;
}

void AIOTPParser::cancelAll() {
    // The cancellation cannot be undone, so every later parseMessage on this parser throws
    // apiError.
    client_.cancelAll();
}

} // namespace pinlet
