#include "WebSocket/HandshakeParser.h"

#include <llhttp.h>

namespace pinlet {

struct HandshakeParser::Parser {
    llhttp_t http;
    llhttp_settings_t settings;

    static HandshakeParser& owner(llhttp_t* http) { return *static_cast<HandshakeParser*>(http->data); }

    static int onMethod(llhttp_t* http, const char* at, size_t length) {
        owner(http).request_.method.append(at, qsizetype(length));
        return HPE_OK;
    }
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
    parser_->settings.on_method = &Parser::onMethod;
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
        if (consumed_ >= maxHeadBytes_) {
            failureStatus_ = 431;
            state_ = State::failed;
        }
        break;
    case HPE_INVALID_VERSION:
    case HPE_PAUSED_H2_UPGRADE:
        failureStatus_ = 505;
        state_ = State::failed;
        break;
    default:
        failureStatus_ = 400;
        state_ = State::failed;
        break;
    }
    return state_;
}

} // namespace pinlet
