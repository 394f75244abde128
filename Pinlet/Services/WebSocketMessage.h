#pragma once

#include <QByteArray>

namespace pinlet {

// One whole WebSocket message as the server hands it to its delegate.
struct WebSocketMessage {
    enum class Kind { Text, Binary, Ping, Pong };
    Kind kind = Kind::Text;
    QByteArray payload;
};

} // namespace pinlet
