// libFuzzer target over the WebSocket frame decoder. The input is decoded twice, whole and in
// pieces whose sizes the input itself chooses; both runs must agree, every text message must be
// valid UTF-8 by Qt's own decoder, and every message must survive being written and read again.
#include "WebSocket/WebSocketFrame.h"
#include "WebSocket/WebSocketFrameDecoder.h"

#include "InputPieces.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace pinlet;

namespace {

// Small, so that the size limits are reached often.
constexpr qsizetype maxMessageBytes = 4096;

struct Outcome {
    std::vector<WebSocketFrameDecoder::Event> events;
    int failure = 0;
};

Outcome decode(QByteArrayView input, std::uint8_t chunkSeed) {
    WebSocketFrameDecoder decoder(maxMessageBytes);
    Outcome outcome;
    fuzz::forEachPiece(input, chunkSeed, 37, [&](QByteArrayView piece, qsizetype) {
        decoder.append(piece);
        while (auto event = decoder.next())
            outcome.events.push_back(*event);
        return true;
    });
    if (decoder.failure())
        outcome.failure = decoder.failure()->closeCode;
    return outcome;
}

bool sameEvents(const Outcome& a, const Outcome& b) {
    if (a.failure != b.failure || a.events.size() != b.events.size())
        return false;
    for (size_t i = 0; i < a.events.size(); ++i) {
        if (a.events[i].kind != b.events[i].kind || a.events[i].payload != b.events[i].payload ||
            a.events[i].closeCode != b.events[i].closeCode)
            return false;
    }
    return true;
}

bool validByQt(const QByteArray& text) {
    return QString::fromUtf8(text).toUtf8() == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Outcome whole = decode(input, 0);
    const Outcome pieces = decode(input, data[0] | 1);
    if (!sameEvents(whole, pieces))
        std::abort();

    using Kind = WebSocketFrameDecoder::Event::Kind;
    for (const auto& event : whole.events) {
        if (event.payload.size() > maxMessageBytes)
            std::abort();
        if ((event.kind == Kind::text || event.kind == Kind::close) && !validByQt(event.payload))
            std::abort();
        if (WebSocketFrameDecoder::isValidUTF8(event.payload) != validByQt(event.payload))
            std::abort();
        if (event.kind == Kind::text || event.kind == Kind::binary) {
            const auto opcode =
                event.kind == Kind::text ? WebSocketFrame::Opcode::text : WebSocketFrame::Opcode::binary;
            const Outcome again = decode(
                WebSocketFrame::encode(opcode, event.payload, true, WebSocketFrame::MaskKey{1, 2, 3, 4}), 0);
            if (again.failure != 0 || again.events.size() != 1 || again.events[0].payload != event.payload)
                std::abort();
        }
    }
    return 0;
}
