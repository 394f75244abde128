/*
 * Serializes single WebSocket frames: a first byte with FIN and opcode, the length in its shortest
 * form, an optional mask key, then the payload. When a key is given, the payload is masked in
 * place after it has been copied in.
 */
#include "WebSocket/WebSocketFrame.h"

namespace pinlet {

QByteArray WebSocketFrame::encode(Opcode opcode, QByteArrayView payload, bool fin,
                                  std::optional<MaskKey> mask) {
    const auto length = std::uint64_t(payload.size());
    QByteArray frame;
    // 14 covers the largest header: 2 fixed bytes, 8 of extended length and 4 of mask key.
    frame.reserve(payload.size() + 14);
    frame.append(char((fin ? 0x80 : 0x00) | std::uint8_t(opcode)));
    const std::uint8_t maskBit = mask ? 0x80 : 0x00;
    if (length <= 125) {
        frame.append(char(maskBit | length));
    } else if (length <= 0xFFFF) {
        frame.append(char(maskBit | 126));
        // Extended lengths are big-endian; a 300-byte payload, for example, gets 126, 0x01, 0x2C.
        frame.append(char(length >> 8));
        frame.append(char(length & 0xFF));
    } else {
        frame.append(char(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((length >> shift) & 0xFF));
    }
    if (mask)
        frame.append(reinterpret_cast<const char*>(mask->data()), 4);
    const qsizetype payloadStart = frame.size();
    frame.append(payload);
    if (mask)
        applyMask(frame.data() + payloadStart, payload.size(), *mask);
    return frame;
}

QByteArray WebSocketFrame::encodeClose(std::uint16_t code, QByteArrayView reason,
                                       std::optional<MaskKey> mask) {
    QByteArray payload;
    // The close code goes first, big-endian, and the reason follows it.
    payload.append(char(code >> 8));
    payload.append(char(code & 0xFF));
    payload.append(reason);
    return encode(Opcode::close, payload, true, mask);
}

void WebSocketFrame::applyMask(char* data, qsizetype length, const MaskKey& key, std::uint64_t offset) {
    for (qsizetype i = 0; i < length; ++i)
        data[i] = char(std::uint8_t(data[i]) ^ key[(offset + std::uint64_t(i)) % 4]);
}

} // namespace pinlet
