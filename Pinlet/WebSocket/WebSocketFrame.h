#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>

namespace pinlet {

// Writes RFC 6455 frames. The server sends whole messages only (FIN set, unmasked); the mask
// and FIN arguments exist for clients.
class WebSocketFrame {
public:
    enum class Opcode : std::uint8_t {
        continuation = 0x0,
        text = 0x1,
        binary = 0x2,
        close = 0x8,
        ping = 0x9,
        pong = 0xA,
    };
    using MaskKey = std::array<std::uint8_t, 4>;

    // Status codes of close frames (RFC 6455 section 7.4.1).
    enum CloseCode : std::uint16_t {
        normalClosure = 1000,
        goingAway = 1001,
        protocolError = 1002,
        noStatusReceived = 1005,
        invalidPayload = 1007,
        messageTooBig = 1009,
        // IANA registry: the server is overloaded for now.
        tryAgainLater = 1013,
    };

    // The payload length uses the 7-, 16- or 64-bit form, whichever is the shortest that fits.
    static QByteArray encode(Opcode opcode, QByteArrayView payload, bool fin = true,
                             std::optional<MaskKey> mask = std::nullopt);
    static QByteArray encodeClose(std::uint16_t code, QByteArrayView reason = {},
                                  std::optional<MaskKey> mask = std::nullopt);
    // XORs `data` with the key, starting at byte `offset` of the payload.
    static void applyMask(char* data, qsizetype length, const MaskKey& key, std::uint64_t offset = 0);
};

} // namespace pinlet
