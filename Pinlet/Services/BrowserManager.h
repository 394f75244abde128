#pragma once

#include "Messages/Message.h"
#include "WebSocket/WebSocketDelegate.h"
#include "WebSocket/WebSocketServer.h"

#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace pinlet {

class HandshakeRequest;
class MessageManager;
class WebSocketConnection;

// The link to the companion browser extension. Owns the WebSocket endpoint on 127.0.0.1:9234,
// accepts only connections whose handshake comes from the extension's origin, greets each with
// "app.ready" and pushes new codes to every accepted connection as "code.received".
//
// Lives on the main thread. The server calls the delegate methods on its own thread; everything
// that reads or changes the connection list, or sends as a consequence of a callback, is queued
// to the main thread in the order the callbacks arrive.
class BrowserManager : public QObject, public WebSocketDelegate {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 9234;
    static constexpr std::chrono::milliseconds pingInterval{10'000};
    // The only origin whose connections are accepted; compared exactly, letter case included.
    static constexpr const char* extensionOrigin = "chrome-extension://ncgckpgimoclakgkmdfoopgibdocgjge";

    // Subscribes to the manager's messages at once (the current list arrives immediately).
    explicit BrowserManager(MessageManager* messageManager, QObject* parent = nullptr);
    // The same, with pings every `pingEvery` instead of every 10 seconds (tests).
    BrowserManager(MessageManager* messageManager, std::chrono::milliseconds pingEvery,
                   QObject* parent = nullptr);
    ~BrowserManager() override;

    // The port the next startServer() binds; 0 picks a free one (tests). Default 9234.
    void setPort(quint16 port);
    quint16 port() const { return port_; }
    // The limits of the next server started (tests); the server's own defaults otherwise.
    void setServerLimits(const WebSocketServer::Limits& limits);
    // The port actually bound while listening, else 0.
    quint16 listeningPort() const;

    // Starts the endpoint unless it is already listening. A failed start is logged and left
    // alone; a later call tries again with a fresh server.
    void startServer();
    bool isServerListening() const;

    // Pushes the pair's code to every accepted connection, whatever the setting says.
    void sendNotificationToBrowsers(const MessagePair& pair);
    // "Chrome, Arc connected"; empty when nothing is connected.
    QString connectedBrowsersSummary() const;
    // Accepted connections, in the order of acceptance.
    const QList<std::shared_ptr<WebSocketConnection>>& connectedWebSockets() const {
        return connectedWebSockets_;
    }
    const std::optional<MessagePair>& latestMessage() const { return latestMessage_; }

    // The body of the subscription to MessageManager::messages: records the newest pair and
    // pushes it when browser integration is enabled and the pair is new: different from the one
    // last seen or, with none seen, found after the monitor's first completed sync.
    void messageChanged(const std::vector<MessagePair>& list);

    // "Chrome", "Arc", "Edge" or "Brave" from the User-Agent header, else "Unknown Browser".
    static QString detectBrowserName(const HandshakeRequest& request);

    // WebSocketDelegate, called on the server's thread.
    void webSocketDidConnect(WebSocketServer& server, const std::shared_ptr<WebSocketConnection>& connection,
                             const HandshakeRequest& request) override;
    void webSocketDidDisconnect(WebSocketServer& server,
                                const std::shared_ptr<WebSocketConnection>& connection,
                                const std::optional<QString>& error) override;
    void didReceiveMessage(WebSocketServer& server, const std::shared_ptr<WebSocketConnection>& connection,
                           const WebSocketMessage& message) override;
    void didSendMessage(WebSocketServer& server, const std::shared_ptr<WebSocketConnection>& connection,
                        const WebSocketMessage& message) override;

signals:
    void connectedWebSocketsChanged();
    void latestMessageChanged();

private:
    void acceptConnection(const std::shared_ptr<WebSocketConnection>& connection, const QString& browserName);
    void removeConnection(const std::shared_ptr<WebSocketConnection>& connection);
    void sendToSocket(const std::shared_ptr<WebSocketConnection>& connection,
                      const nlohmann::ordered_json& message);
    static void logSocketMessage(const WebSocketConnection& connection, const char* format);
    static void serverRefusedConnections(const QString& reason);

    MessageManager* messageManager_;
    std::optional<MessagePair> latestMessage_;
    QList<std::shared_ptr<WebSocketConnection>> connectedWebSockets_;
    // Absent until startServer(); afterwards the listening server or the one whose start failed.
    std::unique_ptr<WebSocketServer> server_;
    quint16 port_ = defaultPort;
    WebSocketServer::Limits serverLimits_;
    const std::chrono::milliseconds pingEvery_;
};

} // namespace pinlet
