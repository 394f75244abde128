#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace pinlet {

// The head of one HTTP/1.x request as the WebSocket server received it.
class HandshakeRequest {
public:
    struct Header {
        QByteArray name;
        QByteArray value;
    };

    QByteArray method;
    QByteArray target;
    int httpMajor = 1;
    int httpMinor = 1;
    // In the order received; names as sent, values without surrounding blanks.
    QList<Header> headers;

    // The value of the first header of that name, letter case ignored. HTTP allows a header to
    // repeat; the handshake headers we read are single-valued, so the first one is taken and
    // later ones are ignored.
    std::optional<QByteArray> header(QByteArrayView name) const;
};

} // namespace pinlet
