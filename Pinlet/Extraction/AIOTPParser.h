#pragma once

#include "Extraction/APIClient.h"
#include "Extraction/OTPParserProtocol.h"
#include "Foundation/Logger.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace pinlet {

// The body sent to "/api/extract-code".
struct ExtractCodeRequest {
    std::string message;
};

// The service's answer. "service" is required (possibly empty); "code" may be missing or null.
// Other members are ignored; a member of the wrong type fails the decoding.
struct ExtractCodeResponse {
    std::optional<std::string> code;
    std::string service;
};

void to_json(nlohmann::json& json, const ExtractCodeRequest& request);
void from_json(const nlohmann::json& json, ExtractCodeResponse& response);

// Why the remote parser reached no verdict. Like APIError, what() is a generic text naming the
// case; apiError's payload is the description of the failed call (for an APIError, its own
// generic text), never the service's answer.
class AIOTPParserError : public std::exception {
public:
    enum class Case { apiError, parsingError, invalidMessage, noCodeFound };

    static AIOTPParserError apiError(std::string description);
    static AIOTPParserError parsingError(std::string description);
    static AIOTPParserError invalidMessage();
    static AIOTPParserError noCodeFound();

    Case errorCase() const { return case_; }
    // The text of apiError and parsingError; empty for the other cases.
    const std::string& payload() const { return payload_; }

    const char* what() const noexcept override;

private:
    AIOTPParserError(Case errorCase, std::string payload);

    Case case_;
    std::string payload_;
    std::string description_;
};

// Finds codes by asking the code-extraction service. Each parseMessage() blocks for the web call
// (up to the client's time-out), so it runs only on a background thread. Holds no mutable state.
class AIOTPParser final : public OTPParserProtocol {
public:
    static constexpr std::string_view endpoint = "/api/extract-code";

    // The product's parser: appLogger() and the deployment's extraction-service base URL.
    AIOTPParser();
    // A parser talking through `client`; for tools and tests that point it elsewhere.
    explicit AIOTPParser(APIClient client, Logger logger = appLogger());

    // Returns the code found, or nothing when the service found none. Throws AIOTPParserError:
    // invalidMessage for an empty text (nothing is sent), apiError for any failure of the call.
    std::optional<ParsedOTP> parseMessage(std::string_view message) override;
    // Cancels the web call under way and every later one: each throws apiError at once.
    void cancelAll() override;

private:
    APIClient client_;
    Logger logger_;
};

} // namespace pinlet
