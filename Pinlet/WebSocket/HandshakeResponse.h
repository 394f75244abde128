#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace pinlet {

class HandshakeRequest;

// The server's answer to a request head: 101 "Switching Protocols" for a well-formed WebSocket
// handshake, otherwise the refusal that names what is wrong.
class HandshakeResponse {
public:
    // Checks, in this order: a WebSocket "Upgrade" (else 404), method GET (405), HTTP/1.1 (505),
    // a "Sec-WebSocket-Key" (400), "Sec-WebSocket-Version" 13 (501). The path is not looked at.
    static HandshakeResponse forRequest(const HandshakeRequest& request);
    // The answer to a head that could not be parsed at all.
    static HandshakeResponse refusal(int status);
    // "Sec-WebSocket-Accept" for a client's key, as RFC 6455 section 4.2.2 computes it.
    static QByteArray acceptKey(QByteArrayView key);

    int status() const { return status_; }
    QByteArray reasonPhrase() const;
    const QByteArray& body() const { return body_; }
    bool isUpgrade() const { return status_ == 101; }
    // The response as written to the socket, head and body.
    QByteArray toBytes() const;

private:
    HandshakeResponse(int status, QByteArray body = {}, QByteArray accept = {})
        : status_(status), body_(std::move(body)), accept_(std::move(accept)) {}

    int status_;
    QByteArray body_;
    QByteArray accept_;
};

} // namespace pinlet
