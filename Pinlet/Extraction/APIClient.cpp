#include "Extraction/APIClient.h"

#include "Foundation/CurlLibrary.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pinlet {

namespace {

// The description every APIError gives of itself: the case, never its payload.
std::string genericDescription(APIError::Case errorCase) {
    return "The operation couldn't be completed. (pinlet.APIError error " +
           std::to_string(static_cast<int>(errorCase)) + ".)";
}

// The handles of one call, each released through the library that made it.
struct CurlDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(CURL* handle) const { curl->easyCleanup(handle); }
    void operator()(CURLU* url) const { curl->urlCleanup(url); }
    void operator()(curl_slist* list) const { curl->slistFreeAll(list); }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter>;
// CURL and CURLM may both be void: the multi handle needs a deleter of its own.
struct MultiDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(CURLM* handle) const { curl->multiCleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using URLHandle = std::unique_ptr<CURLU, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;

// The longest a transfer sleeps between looks at its sockets. libcurl wakes it sooner for its
// own time-outs, and cancelAll() at once.
constexpr int pollMilliseconds = 1000;

std::string urlPart(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl.urlGet(url, part, &text, 0) != CURLUE_OK || !text)
        return {};
    std::string copy(text);
    curl.free(text);
    return copy;
}

// An absolute http or https URL with a host, as libcurl understands it; null otherwise.
URLHandle parseURL(const CurlLibrary& curl, const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return nullptr;
    URLHandle url(curl.url(), {&curl});
    if (!url || curl.urlSet(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    const auto scheme = urlPart(curl, url.get(), CURLUPART_SCHEME);
    if ((scheme != "http" && scheme != "https") || urlPart(curl, url.get(), CURLUPART_HOST).empty())
        return nullptr;
    return url;
}

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

struct Answer {
    std::string body;
    bool cutOff = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* userData) {
    auto& answer = *static_cast<Answer*>(userData);
    const auto length = size * count;
    if (answer.body.size() + length > APIClient::maximumBodySize) {
        answer.body.append(data, APIClient::maximumBodySize - answer.body.size());
        answer.cutOff = true;
        return 0; // stops the transfer: the rest of the answer is never read
    }
    answer.body.append(data, length);
    return length;
}

class NestingTooDeep : public std::runtime_error {
public:
    NestingTooDeep()
        : std::runtime_error("JSON nested deeper than " + std::to_string(APIClient::maximumNestingDepth) +
                             " levels") {}
};

nlohmann::json parseAnswer(const std::string& body) {
    const nlohmann::json::parser_callback_t limitDepth = [](int depth, nlohmann::json::parse_event_t,
                                                            nlohmann::json&) {
        if (depth > APIClient::maximumNestingDepth)
            throw NestingTooDeep();
        return true;
    };
    return nlohmann::json::parse(body, limitDepth);
}

} // namespace

APIError::APIError(Case errorCase, long statusCode, std::string payload)
    : case_(errorCase),
      statusCode_(statusCode),
      payload_(std::move(payload)),
      description_(genericDescription(errorCase)) {}

APIError APIError::httpError(long code, std::string message) {
    return APIError(Case::httpError, code, std::move(message));
}

APIError APIError::decodingError(std::string text) {
    return APIError(Case::decodingError, 0, std::move(text));
}

APIError APIError::invalidURL() {
    return APIError(Case::invalidURL, 0, {});
}

APIError APIError::invalidResponse() {
    return APIError(Case::invalidResponse, 0, {});
}

APIError APIError::invalidContent() {
    return APIError(Case::invalidContent, 0, {});
}

const char* APIError::what() const noexcept {
    return description_.c_str();
}

TransportError::TransportError(int curlCode, const std::string& description)
    : std::runtime_error(description), curlCode_(curlCode) {}

// Each call drives its transfer through a multi handle of its own rather than blocking in
// curl_easy_perform(), so that cancelAll() can wake it from another thread the moment it is called
// instead of at libcurl's next progress call, up to a second later.
struct APIClient::Transfers {
    // Runs the transfer of `easy` to its end and returns libcurl's result; CURLE_ABORTED_BY_CALLBACK
    // when cancelled, before or during the transfer.
    CURLcode perform(const CurlLibrary& curl, CURL* easy);
    void cancel();

private:
    bool enter(const CurlLibrary& curl, CURLM* multi);
    void leave(CURLM* multi);
    bool isCancelled();

    struct Running {
        const CurlLibrary* curl;
        CURLM* multi;
    };

    std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<Running> running_;
};

CURLcode APIClient::Transfers::perform(const CurlLibrary& curl, CURL* easy) {
    MultiHandle multi(curl.multiInit(), {&curl});
    if (!multi || curl.multiAddHandle(multi.get(), easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // Declared after `multi`, so that it goes first: cancel() forgets the multi handle and the easy
    // handle leaves it before it is cleaned up.
    struct Registration {
        Transfers& transfers;
        const CurlLibrary& curl;
        CURLM* multi;
        CURL* easy;
        ~Registration() {
            transfers.leave(multi);
            curl.multiRemoveHandle(multi, easy);
        }
    } registration{*this, curl, multi.get(), easy};
    if (!enter(curl, multi.get()))
        return CURLE_ABORTED_BY_CALLBACK;

    int running = 1;
    while (running > 0) {
        if (curl.multiPerform(multi.get(), &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (running == 0)
            break;
        if (curl.multiPoll(multi.get(), nullptr, 0, pollMilliseconds, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (isCancelled())
            return CURLE_ABORTED_BY_CALLBACK;
    }
    int left = 0;
    while (const CURLMsg* message = curl.multiInfoRead(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE)
            return message->data.result;
    }
    return CURLE_FAILED_INIT;
}

void APIClient::Transfers::cancel() {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Wakes a transfer asleep in curl_multi_poll(), or makes its next sleep end at once.
    for (const Running& transfer : running_)
        transfer.curl->multiWakeup(transfer.multi);
}

bool APIClient::Transfers::enter(const CurlLibrary& curl, CURLM* multi) {
    const std::lock_guard lock(mutex_);
    if (cancelled_)
        return false;
    running_.push_back({&curl, multi});
    return true;
}

void APIClient::Transfers::leave(CURLM* multi) {
    const std::lock_guard lock(mutex_);
    std::erase_if(running_, [multi](const Running& transfer) { return transfer.multi == multi; });
}

bool APIClient::Transfers::isCancelled() {
    const std::lock_guard lock(mutex_);
    return cancelled_;
}

APIClient::APIClient(Logger logger, std::string baseURL, std::chrono::milliseconds timeout)
    : logger_(std::move(logger)),
      baseURL_(std::move(baseURL)),
      timeout_(timeout),
      transfers_(std::make_unique<Transfers>()) {}

APIClient::~APIClient() = default;
APIClient::APIClient(APIClient&&) noexcept = default;
APIClient& APIClient::operator=(APIClient&&) noexcept = default;

void APIClient::cancelAll() {
    transfers_->cancel();
}

APIError APIClient::decodingFailure(std::string_view description) const {
    logger_.error("APIClient.post: Failed to decode response - %s", {description});
    return APIError::decodingError("Failed to decode response: " + std::string(description));
}

nlohmann::json APIClient::send(std::string_view endpoint,
                               const std::function<nlohmann::json()>& encode) const {
    logger_.info("APIClient.post: Starting request to %s", {endpoint});

    // The URL is read by libcurl, so a library that cannot be loaded fails the call before it.
    const CurlLibrary* curl = CurlLibrary::load();
    if (!curl)
        throw TransportError(CURLE_FAILED_INIT, CurlLibrary::loadError());

    const auto url = parseURL(*curl, baseURL_ + std::string(endpoint));
    if (!url) {
        logger_.error("APIClient.post: Invalid URL");
        throw APIError::invalidURL();
    }

    std::string payload;
    try {
        // Message texts come from the database leniently: an invalid byte sequence is sent as
        // U+FFFD rather than failing the whole request.
        payload = encode().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& error) {
        logger_.error("APIClient.post: Failed to encode request - %s", {error.what()});
        throw APIError::decodingError("Failed to encode request: " + std::string(error.what()));
    }
    logger_.debug("APIClient.post: Request payload prepared");

    // libcurl adds "Accept" and, for larger bodies, "Expect" by default; an empty value removes them.
    HeaderList headers(curl->slistAppend(nullptr, "Content-Type: application/json"), {curl});
    for (const char* removed : {"Accept:", "Expect:"})
        curl->slistAppend(headers.get(), removed);
    Answer answer;

    // Declared after everything it points to, so that it goes first.
    EasyHandle handle(curl->easyInit(), {curl});
    if (!handle)
        throw TransportError(CURLE_FAILED_INIT, curl->easyStrerror(CURLE_FAILED_INIT));
    CURL* easy = handle.get();
    curl->setPointer(easy, CURLOPT_CURLU, url.get());
    curl->setPointer(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->setLong(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl->setLong(easy, CURLOPT_NOSIGNAL, 1L);
    curl->setLong(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl->setLong(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->setLong(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl->setLong(easy, CURLOPT_POST, 1L);
    curl->setPointer(easy, CURLOPT_POSTFIELDS, payload.data());
    curl->setOffset(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl->setPointer(easy, CURLOPT_HTTPHEADER, headers.get());
    curl->setFunction(easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl->setPointer(easy, CURLOPT_WRITEDATA, &answer);

    const auto result = transfers_->perform(*curl, easy);
    if (result == CURLE_ABORTED_BY_CALLBACK)
        throw TransportError(result, "The request was cancelled");
    long status = 0;
    curl->getLong(easy, CURLINFO_RESPONSE_CODE, &status);

    const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && answer.cutOff);
    // A reply that is no HTTP at all (an HTTP/0.9 body, garbage for a status line) is refused by
    // libcurl as a weird or unsupported reply; the scheme was already checked to be http or https.
    if (result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL ||
        (answered && status == 0)) {
        logger_.error("APIClient.post: Response is not HTTPURLResponse");
        throw APIError::invalidResponse();
    }
    if (!answered)
        throw TransportError(result, curl->easyStrerror(result));

    if (status != 200) {
        auto message = isValidUTF8(answer.body) ? std::move(answer.body) : std::string("No error message");
        logger_.error("APIClient.post: HTTP error %ld - %s", {status, message});
        throw APIError::httpError(status, std::move(message));
    }

    if (answer.cutOff)
        throw decodingFailure("the answer is longer than " + std::to_string(maximumBodySize) + " bytes");
    try {
        return parseAnswer(answer.body);
    } catch (const std::exception& error) {
        throw decodingFailure(error.what());
    }
}

} // namespace pinlet
