#pragma once

#include "Foundation/Logger.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pinlet {

// A failed call of the code-extraction service that the client itself recognised. what() is a
// generic text naming the case only: the status code, the error body and the decoder's message
// are payload, kept for the client's own log lines and for callers that ask for them, so that
// nobody passes them on by describing the error.
class APIError : public std::exception {
public:
    enum class Case { httpError, decodingError, invalidURL, invalidResponse, invalidContent };

    static APIError httpError(long code, std::string message);
    static APIError decodingError(std::string text);
    static APIError invalidURL();
    static APIError invalidResponse();
    static APIError invalidContent();

    Case errorCase() const { return case_; }
    // httpError only; 0 otherwise.
    long statusCode() const { return statusCode_; }
    // The message of httpError or the text of decodingError; empty for the other cases.
    const std::string& payload() const { return payload_; }

    const char* what() const noexcept override;

private:
    APIError(Case errorCase, long statusCode, std::string payload);

    Case case_;
    long statusCode_;
    std::string payload_;
    std::string description_;
};

// The request never produced an answer: no connection, a failed TLS handshake, a time-out, a
// call cancelled with APIClient::cancelAll(), or no libcurl to send it with. The description is
// libcurl's text for its error code, except for a cancelled call (CURLE_ABORTED_BY_CALLBACK, "The
// request was cancelled") and a libcurl that cannot be loaded (CURLE_FAILED_INIT, a sentence that
// begins "libcurl could not be loaded: " and says why).
class TransportError : public std::runtime_error {
public:
    TransportError(int curlCode, const std::string& description);
    int curlCode() const { return curlCode_; }

private:
    int curlCode_;
};

// The HTTPS client of the code-extraction service. post() sends one JSON body with "POST" to the
// base URL followed by the endpoint path and blocks until the answer is decoded or the call
// fails; only status 200 counts as success. It sends "Content-Type: application/json" and no other
// header of its own, verifies TLS, follows no redirect, retries nothing and caches nothing.
//
// An answer body is read up to maximumBodySize bytes: a longer answer is cut off there and, with
// status 200, fails as a decodingError (another status keeps the part read as its message). JSON
// nested deeper than maximumNestingDepth also fails to decode, so no answer can exhaust memory
// or the stack.
//
// Its only state is whether cancelAll() has been called: post() may run on several threads at
// once, and cancelAll() may be called from any thread. A client is moved, never copied, so that
// cancelling it never reaches the calls of another.
class APIClient {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};
    static constexpr std::size_t maximumBodySize = 1024 * 1024;
    static constexpr int maximumNestingDepth = 64;

    // `baseURL` is scheme and host, without a trailing slash. `timeout` bounds the whole request
    // (connection, sending, waiting and reading); the product uses the default.
    APIClient(Logger logger, std::string baseURL, std::chrono::milliseconds timeout = defaultTimeout);
    ~APIClient();
    APIClient(APIClient&&) noexcept;
    APIClient& operator=(APIClient&&) noexcept;
    APIClient(const APIClient&) = delete;
    APIClient& operator=(const APIClient&) = delete;

    const std::string& baseURL() const { return baseURL_; }
    std::chrono::milliseconds timeout() const { return timeout_; }

    // Ends every call in flight at once, without waiting for its answer, and makes every later
    // call end before it connects: each throws a TransportError. For an owner that no longer wants
    // any answer; there is no undoing it.
    void cancelAll();

    // Sends `body` (anything nlohmann::json can encode) to baseURL + `endpoint` and decodes the
    // answer into Response (anything nlohmann::json can decode; members it does not read are
    // ignored). Throws APIError, or TransportError when no answer arrived.
    template <typename Response, typename Request>
    Response post(std::string_view endpoint, const Request& body) const {
        const auto answer = send(endpoint, [&body] { return nlohmann::json(body); });
        Response decoded;
        try {
            decoded = answer.template get<Response>();
        } catch (const std::exception& error) {
            throw decodingFailure(error.what());
        }
        logger_.info("APIClient.post: Successfully decoded response");
        return decoded;
    }

private:
    // Everything of a call except the conversion into the response record: returns the answer's
    // JSON document.
    nlohmann::json send(std::string_view endpoint, const std::function<nlohmann::json()>& encode) const;
    // Logs the decoder's failure and returns the error to throw.
    APIError decodingFailure(std::string_view description) const;

    // The calls in flight and whether they are cancelled; shared with nothing else.
    struct Transfers;

    Logger logger_;
    std::string baseURL_;
    std::chrono::milliseconds timeout_;
    std::unique_ptr<Transfers> transfers_;
};

} // namespace pinlet
