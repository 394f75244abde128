/*
 * Decides how the server answers a parsed request head, and writes that answer out. forRequest
 * runs its checks in a fixed order, so the first one that fails picks the status. Only a request
 * that passes all of them gets a 101 carrying the accept key. refusal wraps a status coming from a
 * failed parse. toBytes then writes the status line, the headers and the body for whichever case
 * was built.
 */
#include "WebSocket/HandshakeResponse.h"

#include "WebSocket/HandshakeRequest.h"

#include <QCryptographicHash>

namespace pinlet {

namespace {

// "Upgrade" may list several protocols ("websocket, h2c"); any one of them being WebSocket
// makes the request a handshake.
bool asksForWebSocket(const HandshakeRequest& request) {
    const auto upgrade = request.header("Upgrade");
    if (!upgrade)
        return false;
    // Splitting on commas and trimming each token lets "h2c , WebSocket" match, letter case
    // ignored.
    const QList<QByteArray> tokens = upgrade->split(',');
    return std::any_of(tokens.begin(), tokens.end(), [](const QByteArray& token) {
        return QByteArrayView(token).trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
    });
}

} // namespace

HandshakeResponse HandshakeResponse::forRequest(const HandshakeRequest& request) {
    if (!asksForWebSocket(request))
        return HandshakeResponse(404);
    if (request.method != "GET")
        return HandshakeResponse(405);
    if (request.httpMajor != 1 || request.httpMinor != 1)
        return HandshakeResponse(505);
    const auto key = request.header("Sec-WebSocket-Key");
    if (!key || key->isEmpty())
        return HandshakeResponse(400, "Websocket key is missing");
    // An absent version header also compares unequal to "13", so it gets 501 just like a wrong
    // version.
    if (request.header("Sec-WebSocket-Version") != QByteArray("13"))
        return HandshakeResponse(501, "Websocket version not supported");
    return HandshakeResponse(101, {}, acceptKey(*key));
}

HandshakeResponse HandshakeResponse::refusal(int status) {
    return HandshakeResponse(status);
}

QByteArray HandshakeResponse::acceptKey(QByteArrayView key) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    // The key is hashed as sent, followed by the fixed GUID from RFC 6455; the 20-byte SHA-1
    // digest becomes 28 Base64 characters.
    hash.addData("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return hash.result().toBase64();
}

QByteArray HandshakeResponse::reasonPhrase() const {
    switch (status_) {
    case 101:
        return "Switching Protocols";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

QByteArray HandshakeResponse::toBytes() const {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status_) + ' ' + reasonPhrase() + "\r\n";
    if (isUpgrade()) {
        bytes += "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " + accept_ + "\r\n";
    } else {
        // Refused requests end the connection, so say so and frame the body.
        bytes += "Connection: close\r\nContent-Length: " + QByteArray::number(body_.size()) + "\r\n";
        if (!body_.isEmpty())
            bytes += "Content-Type: text/plain; charset=utf-8\r\n";
        // Tells a client that asked for another protocol version which one we speak.
        if (status_ == 501)
            bytes += "Sec-WebSocket-Version: 13\r\n";
    }
    // The blank line ends the head; an upgrade is built with an empty body, so its bytes end right
    // there.
    bytes += "\r\n" + body_;
    return bytes;
}

} // namespace pinlet
