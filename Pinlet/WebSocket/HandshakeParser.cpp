#include "WebSocket/HandshakeParser.h"

#include <llhttp.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace pinlet {

namespace {

// RFC 9110 section 5.6.2: the characters of a token, which is what a method is.
bool isTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The methods llhttp reads in an HTTP/1.x request line (PRI only to tell the HTTP/2 preface); it
// refuses every other token.
bool llhttpKnowsMethod(QByteArrayView method) {
#define PINLET_METHOD_NAME(number, name, text) #text,
    static constexpr std::array known{HTTP_METHOD_MAP(PINLET_METHOD_NAME) "PRI"};
#undef PINLET_METHOD_NAME
    return std::any_of(known.begin(), known.end(), [method](const char* name) { return method == name; });
}

} // namespace

struct HandshakeParser::Parser {
    llhttp_t http;
    llhttp_settings_t settings;

    static HandshakeParser& owner(llhttp_t* http) { return *static_cast<HandshakeParser*>(http->data); }

    static int onURL(llhttp_t* http, const char* at, size_t length) {
        owner(http).request_.target.append(at, qsizetype(length));
        return HPE_OK;
    }
    // llhttp may report one name or value in several pieces when it arrives split.
    static int onHeaderField(llhttp_t* http, const char* at, size_t length) {
        HandshakeParser& self = owner(http);
        if (self.lastWasValue_) {
            self.request_.headers.append(HandshakeRequest::Header{});
            self.lastWasValue_ = false;
        }
        self.request_.headers.last().name.append(at, qsizetype(length));
        return HPE_OK;
    }
    static int onHeaderValue(llhttp_t* http, const char* at, size_t length) {
        HandshakeParser& self = owner(http);
        self.lastWasValue_ = true;
        self.request_.headers.last().value.append(at, qsizetype(length));
        return HPE_OK;
    }
    static int onHeadersComplete(llhttp_t* http) {
        HandshakeRequest& request = owner(http).request_;
        request.httpMajor = http->http_major;
        request.httpMinor = http->http_minor;
        for (auto& header : request.headers)
            header.value = header.value.trimmed();
        // Stop here whatever the request: we never read a body, and after an upgrade the rest
        // of the stream is WebSocket frames.
        return HPE_PAUSED;
    }
};

HandshakeParser::HandshakeParser(qsizetype maxHeadBytes)
    : parser_(std::make_unique<Parser>()), maxHeadBytes_(maxHeadBytes) {
    llhttp_settings_init(&parser_->settings);
    parser_->settings.on_url = &Parser::onURL;
    parser_->settings.on_header_field = &Parser::onHeaderField;
    parser_->settings.on_header_value = &Parser::onHeaderValue;
    parser_->settings.on_headers_complete = &Parser::onHeadersComplete;
    llhttp_init(&parser_->http, HTTP_REQUEST, &parser_->settings);
    parser_->http.data = this;
}

HandshakeParser::~HandshakeParser() = default;

HandshakeParser::State HandshakeParser::feed(QByteArrayView data) {
    if (state_ != State::incomplete || data.isEmpty())
        return state_;
    if (!methodRead_) {
        data = readMethod(data);
        if (state_ != State::incomplete || !methodRead_)
            return state_;
    }
    return parseRest(data);
}

// Any token is a method to HTTP, and a handshake with one we do not serve is answered 405, but
// llhttp refuses the tokens it does not know ("FOO", "get") as malformed. So the method is read
// here, and llhttp reads the rest of the head behind a stand-in it knows.
QByteArrayView HandshakeParser::readMethod(QByteArrayView data) {
    qsizetype i = 0;
    for (; i < data.size() && data[i] != ' '; ++i) {
        const char c = data[i];
        // Like llhttp, pass over empty lines before the request line.
        if (request_.method.isEmpty() && (c == '\r' || c == '\n')) {
            ++consumed_;
            continue;
        }
        if (!isTokenCharacter(c)) {
            fail(400);
            return {};
        }
        request_.method.append(c);
        if (++consumed_ >= maxHeadBytes_) {
            fail(431);
            return {};
        }
    }
    if (i == data.size())
        return {};
    if (request_.method.isEmpty()) {
        fail(400);
        return {};
    }
    methodRead_ = true;
    const QByteArray standIn = llhttpKnowsMethod(request_.method) ? request_.method : QByteArray("GET");
    if (llhttp_execute(&parser_->http, standIn.constData(), size_t(standIn.size())) != HPE_OK)
        fail(400);
    return data.sliced(i);
}

HandshakeParser::State HandshakeParser::parseRest(QByteArrayView data) {
    if (data.isEmpty())
        return state_;
    // Parse no further than the cap allows; a head still incomplete at the cap is refused.
    const qsizetype allowed = std::min<qsizetype>(data.size(), maxHeadBytes_ - consumed_);
    const llhttp_errno_t result = llhttp_execute(&parser_->http, data.data(), size_t(allowed));
    switch (result) {
    case HPE_PAUSED: {
        const qsizetype headEnd = llhttp_get_error_pos(&parser_->http) - data.data();
        remainder_ = data.sliced(headEnd).toByteArray();
        state_ = State::complete;
        break;
    }
    case HPE_OK:
        consumed_ += allowed;
        if (consumed_ >= maxHeadBytes_)
            fail(431);
        break;
    case HPE_INVALID_VERSION:
    case HPE_PAUSED_H2_UPGRADE:
        fail(505);
        break;
    default:
        fail(400);
        break;
    }
    return state_;
}

void HandshakeParser::fail(int status) {
    failureStatus_ = status;
    state_ = State::failed;
}

} // namespace pinlet
