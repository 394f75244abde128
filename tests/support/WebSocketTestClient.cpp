/*
 * Speaks the client side of a WebSocket connection over a plain TCP socket, building handshakes
 * and frames byte by byte. Incoming bytes gather in buffer_ through drain(); request() takes the
 * HTTP response head and any body off its front, and takeFrame() cuts one complete frame at a time
 * from what remains, so frames sent right after the handshake response are kept. Every wait uses
 * QTest::qWaitFor, which runs the event loop so the socket receives data meanwhile.
 */
#include "WebSocketTestClient.h"

#include <QHostAddress>
#include <QTest>

namespace pinlet::test {

const QByteArray WebSocketTestClient::sampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

std::uint16_t WebSocketTestClient::Frame::closeCode() const {
    // Only a close frame (opcode 0x8) carries a code, in its first two payload bytes, big-endian:
    // 0x03 0xE8 gives 1000; anything else gives 0.
    if (opcode != 0x8 || payload.size() < 2)
        return 0;
    return std::uint16_t((std::uint8_t(payload[0]) << 8) | std::uint8_t(payload[1]));
}

QByteArray WebSocketTestClient::Response::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        // Header names match regardless of case; the first match wins, and a missing header gives
        // an empty value.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool WebSocketTestClient::connectToServer(quint16 port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

std::optional<WebSocketTestClient::Response>
WebSocketTestClient::handshake(quint16 port, const QList<QPair<QByteArray, QByteArray>>& extraHeaders,
                               const QByteArray& path) {
    if (!connectToServer(port))
        return std::nullopt;
    QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QList<QPair<QByteArray, QByteArray>> headers = {{"Upgrade", "websocket"},
                                                    {"Connection", "Upgrade"},
                                                    {"Sec-WebSocket-Key", sampleKey},
                                                    {"Sec-WebSocket-Version", "13"}};
    // An extra header replaces a default of the same name in its place, or is appended; a null
    // value, as in {"Sec-WebSocket-Version", QByteArray()}, then leaves that header out of the
    // request altogether.
    for (const auto& extra : extraHeaders) {
        auto existing = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
            return header.first.compare(extra.first, Qt::CaseInsensitive) == 0;
        });
        if (existing != headers.end())
            existing->second = extra.second;
        else
            headers.append(extra);
    }
    for (const auto& [name, value] : headers) {
        if (!value.isNull())
            head += name + ": " + value + "\r\n";
    }
    return request(head + "\r\n");
}

std::optional<WebSocketTestClient::Response> WebSocketTestClient::request(const QByteArray& raw) {
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return std::nullopt;
    socket_.write(raw);
    qsizetype headEnd = -1;
    const bool gotHead = QTest::qWaitFor(
        [this, &headEnd] {
            drain();
            headEnd = buffer_.indexOf("\r\n\r\n");
            return headEnd >= 0 || socket_.state() != QAbstractSocket::ConnectedState;
        },
        timeoutMs);
    drain();
    headEnd = buffer_.indexOf("\r\n\r\n");
    // Fails when no blank line ending the head arrived before the timeout or the connection
    // closed.
    if (!gotHead || headEnd < 0)
        return std::nullopt;

    Response response;
    // Lines split on '\n' still end in '\r', which trimmed() removes; "HTTP/1.1 101 Switching
    // Protocols" gives status 101, and header lines without a colon after their first character
    // are skipped.
    const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
    response.statusLine = lines.value(0).trimmed();
    response.status = response.statusLine.split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            response.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // Removes the head and its blank line, leaving any bytes that followed, such as a first frame,
    // for readFrame().
    buffer_.remove(0, headEnd + 4);
    const qsizetype bodyLength = response.header("Content-Length").toLongLong();
    if (bodyLength > 0) {
        // A short body shows in the comparison that follows; the wait's own result adds nothing.
        (void)QTest::qWaitFor(
            [this, bodyLength] {
                drain();
                return buffer_.size() >= bodyLength || socket_.state() != QAbstractSocket::ConnectedState;
            },
            timeoutMs);
        drain();
        response.body = buffer_.left(bodyLength);
        buffer_.remove(0, response.body.size());
    }
    return response;
}

void WebSocketTestClient::sendRaw(const QByteArray& bytes) {
    socket_.write(bytes);
}

QByteArray WebSocketTestClient::clientFrame(std::uint8_t opcode, const QByteArray& payload, bool fin,
                                            bool mask) {
    QByteArray frame;
    // First byte: FIN bit and opcode, so a final text frame (opcode 1) starts with 0x81.
    frame.append(char((fin ? 0x80 : 0) | opcode));
    const char maskBit = mask ? char(0x80) : char(0);
    const auto length = quint64(payload.size());
    // A length under 126 sits in the second byte itself (5 masked gives 0x85); up to 65535 it is
    // 126 plus two big-endian bytes (200 gives 126, 0x00, 0xC8); larger lengths use 127 plus eight
    // bytes.
    if (length < 126) {
        frame.append(char(maskBit | char(length)));
    } else if (length < 65536) {
        frame.append(char(maskBit | 126));
        frame.append(char(length >> 8)).append(char(length));
    } else {
        frame.append(char(maskBit | 127));
        for (int i = 7; i >= 0; --i)
            frame.append(char(length >> (8 * i)));
    }
    if (!mask)
        return frame + payload;
    // A fixed masking key; payload byte i is XORed with key byte i % 4.
    const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
    frame.append(key, 4);
    QByteArray masked = payload;
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = char(masked[i] ^ key[i % 4]);
    return frame + masked;
}

std::optional<WebSocketTestClient::Frame> WebSocketTestClient::readFrame(int timeout) {
    std::optional<Frame> frame;
    (void)QTest::qWaitFor(
        [this, &frame] {
            drain();
            frame = takeFrame();
            return frame.has_value() || socket_.state() != QAbstractSocket::ConnectedState;
        },
        timeout);
    if (!frame) {
        drain();
        frame = takeFrame();
    }
    return frame;
}

std::optional<WebSocketTestClient::Frame> WebSocketTestClient::readFrameSkippingPings(int* pings) {
    for (;;) {
        auto frame = readFrame();
        // Counts ping frames (opcode 0x9) and skips them; ends on the first other frame, or when
        // none comes.
        if (!frame || frame->opcode != 0x9)
            return frame;
        if (pings)
            ++*pings;
    }
}

bool WebSocketTestClient::waitForDisconnected(int timeout) {
    return QTest::qWaitFor(
        [this] {
            drain();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeout);
}

void WebSocketTestClient::drain() {
    buffer_.append(socket_.readAll());
}

std::optional<WebSocketTestClient::Frame> WebSocketTestClient::takeFrame() {
    // A frame needs at least two header bytes; an incomplete frame leaves the buffer untouched and
    // gives nullopt, to be tried again later.
    if (buffer_.size() < 2)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.constData());
    qsizetype offset = 2;
    quint64 length = bytes[1] & 0x7F;
    // 126 and 127 mean the real length follows in 2 or 8 big-endian bytes, moving the payload
    // start to 4 or 10.
    if (length == 126) {
        if (buffer_.size() < 4)
            return std::nullopt;
        length = (quint64(bytes[2]) << 8) | bytes[3];
        offset = 4;
    } else if (length == 127) {
        if (buffer_.size() < 10)
            return std::nullopt;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | bytes[2 + i];
        offset = 10;
    }
    const bool masked = bytes[1] & 0x80;
    if (masked)
        offset += 4; // a server must not mask; Frame::masked lets a test check that
    // The whole payload must have arrived; the masking key is skipped and the payload is returned
    // as it was received.
    if (quint64(buffer_.size() - offset) < length)
        return std::nullopt;
    Frame frame{bool(bytes[0] & 0x80), masked, std::uint8_t(bytes[0] & 0x0F),
                buffer_.mid(offset, qsizetype(length))};
    buffer_.remove(0, offset + qsizetype(length));
    return frame;
}

} // namespace pinlet::test
