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
        Continuation = 0x0,
        Text = 0x1,
        Binary = 0x2,
        Close = 0x8,
        Ping = 0x9,
        Pong = 0xA,
    };
    using MaskKey = std::array<std::uint8_t, 4>;

    // Status codes of close frames (RFC 6455 section 7.4.1).
    enum CloseCode : std::uint16_t {
        NormalClosure = 1000,
        GoingAway = 1001,
        ProtocolError = 1002,
        NoStatusReceived = 1005,
        InvalidPayload = 1007,
        MessageTooBig = 1009,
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
