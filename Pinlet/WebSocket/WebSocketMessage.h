#pragma once

#include <QByteArray>

namespace pinlet {

// One whole WebSocket message as the server hands it to its delegate.
struct WebSocketMessage {
    enum class Kind { text, binary, ping, pong };
    Kind kind = Kind::text;
    QByteArray payload;
};

} // namespace pinlet
