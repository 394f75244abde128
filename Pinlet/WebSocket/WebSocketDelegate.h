#pragma once

#include "WebSocket/WebSocketMessage.h"

#include <QString>

#include <memory>
#include <optional>

namespace pinlet {

class HandshakeRequest;
class WebSocketConnection;
class WebSocketServer;

// What the WebSocket server reports, called on the server's own thread in the order of events:
// a connection is announced once its 101 answer is written, its messages follow, and its
// disconnect comes last.
class WebSocketDelegate {
public:
    virtual ~WebSocketDelegate() = default;

    virtual void webSocketDidConnect(WebSocketServer& server,
                                     const std::shared_ptr<WebSocketConnection>& connection,
                                     const HandshakeRequest& request) = 0;
    // `error` describes why the connection ended when it did not end with a clean close.
    virtual void webSocketDidDisconnect(WebSocketServer& server,
                                        const std::shared_ptr<WebSocketConnection>& connection,
                                        const std::optional<QString>& error) = 0;
    // A complete text or binary message from the peer.
    virtual void didReceiveMessage(WebSocketServer& server,
                                   const std::shared_ptr<WebSocketConnection>& connection,
                                   const WebSocketMessage& message) = 0;
    // A text message, ping or pong handed to the socket.
    virtual void didSendMessage(WebSocketServer& server,
                                const std::shared_ptr<WebSocketConnection>& connection,
                                const WebSocketMessage& message) = 0;
};

} // namespace pinlet
