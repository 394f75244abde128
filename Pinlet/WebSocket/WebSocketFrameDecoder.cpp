/*
 * Decodes an incoming byte stream step by step. append buffers raw bytes. Each call to next reads
 * a frame header, copies and unmasks as much payload as has arrived, and lets finishFrame turn a
 * whole frame into an event. The state kept between calls (inPayload_, payloadRead_, the mask, the
 * partial message) lets a frame split across many reads resume where it stopped. Any rule breach
 * goes through fail, which records the close status and drops all buffers; later calls then do
 * nothing.
 */
#include "WebSocket/WebSocketFrameDecoder.h"

namespace pinlet {

namespace {

using Opcode = WebSocketFrame::Opcode;

bool isControl(Opcode opcode) {
    return std::uint8_t(opcode) >= 0x8;
}

bool isKnownOpcode(std::uint8_t opcode) {
    // Accepts continuation, text and binary (0x0 to 0x2) and close, ping and pong (0x8 to 0xA);
    // 0x3 to 0x7 and 0xB to 0xF are refused.
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

// Codes a peer may put in a close frame (RFC 6455 section 7.4 and the IANA registry).
bool isValidCloseCode(std::uint16_t code) {
    // 1004 to 1006 and 1015 fall outside these ranges, so a peer that sends them gets a protocol
    // error.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

} // namespace

WebSocketFrameDecoder::WebSocketFrameDecoder(qsizetype maxMessageBytes) : maxMessageBytes_(maxMessageBytes) {}

void WebSocketFrameDecoder::append(QByteArrayView data) {
    if (failure_ || data.isEmpty())
        return;
    // When everything has been decoded, the buffer restarts from empty. Otherwise the decoded
    // bytes at the front are dropped only once they exceed 4096 bytes and half the buffer, which
    // keeps the cost of the removal amortized.
    if (position_ == input_.size()) {
        input_.clear();
        position_ = 0;
    } else if (position_ > 4096 && position_ > input_.size() / 2) {
        input_.remove(0, position_);
        position_ = 0;
    }
    input_.append(data);
}

std::optional<WebSocketFrameDecoder::Event> WebSocketFrameDecoder::next() {
    while (!failure_) {
        // A header is read only between frames; in the middle of a payload, the loop goes straight
        // to copying more payload bytes.
        if (!inPayload_ && !readHeader()) {
            releaseConsumedInput();
            return std::nullopt;
        }
        if (failure_)
            return std::nullopt;

        const auto available = std::uint64_t(input_.size() - position_);
        const std::uint64_t wanted = payloadLength_ - payloadRead_;
        // The buffer may hold only part of this frame, or also the start of later frames; at most
        // the frame's remaining payload is taken.
        const auto take = qsizetype(std::min(available, wanted));
        if (take > 0) {
            QByteArray& target = isControl(opcode_) ? control_ : message_;
            const qsizetype start = target.size();
            target.append(input_.constData() + position_, take);
            if (mask_)
                WebSocketFrame::applyMask(target.data() + start, take, *mask_, payloadRead_);
            position_ += take;
            payloadRead_ += std::uint64_t(take);
        }
        if (payloadRead_ < payloadLength_) {
            releaseConsumedInput();
            return std::nullopt;
        }

        inPayload_ = false;
        // A frame that yields no event, such as a non-final fragment, loops on to the next frame
        // already in the buffer.
        if (auto event = finishFrame())
            return event;
    }
    return std::nullopt;
}

// An idle connection holds no memory for input it has already decoded.
void WebSocketFrameDecoder::releaseConsumedInput() {
    if (position_ == input_.size()) {
        input_ = QByteArray();
        position_ = 0;
    }
}

bool WebSocketFrameDecoder::readHeader() {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input_.constData() + position_);
    const qsizetype available = input_.size() - position_;
    if (available < 2)
        return false;

    const bool fin = bytes[0] & 0x80;
    const std::uint8_t rawOpcode = bytes[0] & 0x0F;
    const bool masked = bytes[1] & 0x80;
    const std::uint8_t shortLength = bytes[1] & 0x7F;
    const qsizetype lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
    const qsizetype headerSize = 2 + lengthBytes + (masked ? 4 : 0);
    if (available < headerSize)
        return false;

    if (bytes[0] & 0x70) {
        fail(WebSocketFrame::protocolError, "Reserved bits set without a negotiated extension");
        return true;
    }
    if (!isKnownOpcode(rawOpcode)) {
        fail(WebSocketFrame::protocolError, "Unknown opcode");
        return true;
    }
    const auto opcode = Opcode(rawOpcode);

    std::uint64_t length = shortLength;
    if (lengthBytes > 0) {
        length = 0;
        for (qsizetype i = 0; i < lengthBytes; ++i)
            length = (length << 8) | bytes[2 + i];
        // A 64-bit length must have its top bit clear; if it is set, the frame is refused before
        // any size check.
        if (length >> 63) {
            fail(WebSocketFrame::protocolError, "Payload length with the most significant bit set");
            return true;
        }
    }

    if (isControl(opcode)) {
        if (!fin) {
            fail(WebSocketFrame::protocolError, "Fragmented control frame");
            return true;
        }
        if (length > 125) {
            fail(WebSocketFrame::protocolError, "Control frame payload over 125 bytes");
            return true;
        }
    } else if (opcode == Opcode::continuation && !inMessage_) {
        fail(WebSocketFrame::protocolError, "Continuation frame without a message to continue");
        return true;
    } else if (opcode != Opcode::continuation && inMessage_) {
        fail(WebSocketFrame::protocolError, "New message before the previous one was finished");
        return true;
    }

    const std::uint64_t alreadyHeld =
        isControl(opcode) || opcode != Opcode::continuation ? 0 : message_.size();
    if (length > std::uint64_t(maxMessageBytes_) || alreadyHeld + length > std::uint64_t(maxMessageBytes_)) {
        fail(WebSocketFrame::messageTooBig, "Message too big");
        return true;
    }

    opcode_ = opcode;
    fin_ = fin;
    payloadLength_ = length;
    payloadRead_ = 0;
    mask_.reset();
    if (masked) {
        WebSocketFrame::MaskKey key;
        std::copy_n(bytes + 2 + lengthBytes, 4, key.begin());
        mask_ = key;
    }
    if (isControl(opcode)) {
        // A control frame arriving between fragments fills control_, so message_ keeps the
        // fragments gathered so far.
        control_.clear();
    } else if (opcode != Opcode::continuation) {
        inMessage_ = true;
        messageOpcode_ = opcode;
        message_.clear();
    }
    position_ += headerSize;
    inPayload_ = true;
    return true;
}

std::optional<WebSocketFrameDecoder::Event> WebSocketFrameDecoder::finishFrame() {
    using Kind = Event::Kind;
    switch (opcode_) {
    case Opcode::ping:
        return Event{Kind::ping, std::exchange(control_, {}), 0};
    case Opcode::pong:
        return Event{Kind::pong, std::exchange(control_, {}), 0};
    case Opcode::close: {
        // An empty close frame reports noStatusReceived (1005), a code that a peer may not send
        // itself.
        if (control_.isEmpty())
            return Event{Kind::close, {}, WebSocketFrame::noStatusReceived};
        if (control_.size() == 1) {
            fail(WebSocketFrame::protocolError, "Close frame with a one-byte payload");
            return std::nullopt;
        }
        const auto code = std::uint16_t((std::uint8_t(control_[0]) << 8) | std::uint8_t(control_[1]));
        if (!isValidCloseCode(code)) {
            fail(WebSocketFrame::protocolError, "Invalid close status code");
            return std::nullopt;
        }
        QByteArray reason = control_.sliced(2);
        if (!isValidUTF8(reason)) {
            fail(WebSocketFrame::invalidPayload, "Close reason is not valid UTF-8");
            return std::nullopt;
        }
        return Event{Kind::close, std::move(reason), code};
    }
    case Opcode::text:
    case Opcode::binary:
    case Opcode::continuation:
        break;
    }
    // A non-final fragment stays in message_ and produces no event until a frame with FIN arrives.
    if (!fin_)
        return std::nullopt;
    inMessage_ = false;
    // UTF-8 is checked on the whole reassembled text, because a character may be split across
    // fragments.
    if (messageOpcode_ == Opcode::text && !isValidUTF8(message_)) {
        fail(WebSocketFrame::invalidPayload, "Text message is not valid UTF-8");
        return std::nullopt;
    }
    return Event{messageOpcode_ == Opcode::text ? Kind::text : Kind::binary, std::exchange(message_, {}), 0};
}

void WebSocketFrameDecoder::fail(std::uint16_t closeCode, const char* description) {
    failure_ = Failure{closeCode, description};
    // All buffers are dropped at once, and from now on append and next return early, so nothing
    // after the bad frame is read.
    input_.clear();
    position_ = 0;
    message_.clear();
    control_.clear();
}

bool WebSocketFrameDecoder::isValidUTF8(QByteArrayView text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        qsizetype extra;
        // Example: E0 9F BF encodes a code point below U+0800 in three bytes; with low raised to
        // 0xA0, it is rejected at its first continuation byte.
        std::uint8_t low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (size - i <= extra)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (qsizetype k = 2; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace pinlet
