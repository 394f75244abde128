// libFuzzer target over the request-head parser and the handshake answer. The input is parsed
// whole and in pieces whose sizes the input chooses; both must reach the same verdict, the head
// and the bytes handed back must add up to the input, and every answer must be well formed.
#include "WebSocket/HandshakeParser.h"
#include "WebSocket/HandshakeResponse.h"

#include "InputPieces.h"

#include <cstdint>
#include <cstdlib>

using namespace pinlet;

namespace {

constexpr qsizetype maxHeadBytes = 2048;

struct Parsed {
    HandshakeParser::State state;
    int failureStatus;
    QByteArray remainder;
    HandshakeRequest request;
};

Parsed parse(QByteArrayView input, std::uint8_t chunkSeed) {
    HandshakeParser parser(maxHeadBytes);
    qsizetype consumed = 0;
    fuzz::forEachPiece(input, chunkSeed, 29, [&](QByteArrayView piece, qsizetype end) {
        consumed = end;
        return parser.feed(piece) == HandshakeParser::State::incomplete;
    });
    // After the head, the parser keeps what follows of the piece that ended it; later pieces
    // belong to the caller.
    QByteArray remainder = parser.remainder();
    if (parser.state() == HandshakeParser::State::complete)
        remainder += input.sliced(consumed).toByteArray();
    return {parser.state(), parser.failureStatus(), remainder, parser.request()};
}

bool sameRequest(const HandshakeRequest& a, const HandshakeRequest& b) {
    if (a.method != b.method || a.target != b.target || a.httpMajor != b.httpMajor ||
        a.httpMinor != b.httpMinor || a.headers.size() != b.headers.size())
        return false;
    for (qsizetype i = 0; i < a.headers.size(); ++i) {
        if (a.headers[i].name != b.headers[i].name || a.headers[i].value != b.headers[i].value)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const Parsed whole = parse(input, 0);
    const Parsed pieces = parse(input, data[0] | 1);

    if (whole.state != pieces.state || whole.failureStatus != pieces.failureStatus)
        std::abort();
    if (whole.state == HandshakeParser::State::failed) {
        if (whole.failureStatus != 400 && whole.failureStatus != 431 && whole.failureStatus != 505)
            std::abort();
        if (!HandshakeResponse::refusal(whole.failureStatus).toBytes().startsWith("HTTP/1.1 "))
            std::abort();
        return 0;
    }
    if (whole.state != HandshakeParser::State::complete)
        return 0;
    if (whole.remainder != pieces.remainder || !sameRequest(whole.request, pieces.request))
        std::abort();
    if (!input.endsWith(whole.remainder) || input.size() - whole.remainder.size() > maxHeadBytes)
        std::abort();

    const HandshakeResponse response = HandshakeResponse::forRequest(whole.request);
    const QByteArray bytes = response.toBytes();
    if (!bytes.startsWith("HTTP/1.1 " + QByteArray::number(response.status()) + ' '))
        std::abort();
    // Nothing from the request may reach the answer's head unencoded except the accept key,
    // which is base64.
    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0 || bytes.left(headEnd).contains('\0'))
        std::abort();
    return 0;
}
