#pragma once

#include "WebSocket/WebSocketFrame.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace pinlet {

// Turns the bytes a peer sends into whole messages and control frames (RFC 6455): masked or
// unmasked frames, fragmented messages reassembled, control frames allowed between fragments,
// text checked for valid UTF-8. The first frame that breaks the rules stops the decoder with the
// close status the RFC asks for; nothing after it is read.
class WebSocketFrameDecoder {
public:
    struct Event {
        enum class Kind { text, binary, ping, pong, close };
        Kind kind = Kind::text;
        // The message, the ping or pong payload, or a close frame's reason text.
        QByteArray payload;
        // A close frame's status; noStatusReceived when it carried none.
        std::uint16_t closeCode = 0;
    };
    struct Failure {
        std::uint16_t closeCode = 0;
        const char* description = "";
    };

    // `maxMessageBytes` bounds one frame's payload and one reassembled message.
    explicit WebSocketFrameDecoder(qsizetype maxMessageBytes = 10'485'760);

    void append(QByteArrayView data);
    // The next complete event, or nothing when more bytes are needed or the decoder has failed.
    std::optional<Event> next();

    bool hasFailed() const { return failure_.has_value(); }
    // Memory held for what is not yet a whole event: bytes not yet decoded, the message being
    // reassembled and the control frame being read, as allocated.
    qsizetype bufferedBytes() const { return input_.capacity() + message_.capacity() + control_.capacity(); }
    const std::optional<Failure>& failure() const { return failure_; }

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValidUTF8(QByteArrayView text);

private:
    bool readHeader();
    void releaseConsumedInput();
    std::optional<Event> finishFrame();
    void fail(std::uint16_t closeCode, const char* description);

    qsizetype maxMessageBytes_;
    QByteArray input_;
    qsizetype position_ = 0;

    bool inPayload_ = false;
    WebSocketFrame::Opcode opcode_ = WebSocketFrame::Opcode::continuation;
    bool fin_ = false;
    std::optional<WebSocketFrame::MaskKey> mask_;
    std::uint64_t payloadLength_ = 0;
    std::uint64_t payloadRead_ = 0;

    // The data message being reassembled and the control frame being read.
    bool inMessage_ = false;
    WebSocketFrame::Opcode messageOpcode_ = WebSocketFrame::Opcode::text;
    QByteArray message_;
    QByteArray control_;

    std::optional<Failure> failure_;
};

} // namespace pinlet
