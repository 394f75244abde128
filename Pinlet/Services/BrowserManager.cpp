/*
 * Links the message monitor to browser extensions over a local WebSocket server. The constructor
 * subscribes to MessageManager, so each published list passes through messageChanged, which may
 * push the newest code to every accepted connection through sendNotificationToBrowsers and
 * sendToSocket. The server reports handshakes, disconnects and traffic through the delegate
 * methods on its own thread. webSocketDidConnect checks the Origin header and names the browser
 * there, then queues acceptConnection; webSocketDidDisconnect queues removeConnection, so
 * connectedWebSockets_ is changed only on the manager's thread. startServer must run before
 * anything can connect, and the destructor drops the server before the other members go.
 */
#include "Services/BrowserManager.h"

#include "Foundation/Logger.h"
#include "Foundation/Settings.h"
#include "Messages/MessageManager.h"
#include "WebSocket/HandshakeRequest.h"
#include "WebSocket/WebSocketConnection.h"
#include "WebSocket/WebSocketServer.h"

#include <nlohmann/json.hpp>

#include <QStringList>

namespace pinlet {

namespace {

// Label used in log lines: the name acceptConnection gave the connection, or "Unknown" for one
// that was never accepted.
std::string nameForLog(const WebSocketConnection& connection) {
    return connection.clientName().value_or(QStringLiteral("Unknown")).toStdString();
}

} // namespace

BrowserManager::BrowserManager(MessageManager* messageManager, QObject* parent)
    : BrowserManager(messageManager, pingInterval, parent) {}

// messageManager must be non-null, because it is dereferenced here to subscribe.
BrowserManager::BrowserManager(MessageManager* messageManager, std::chrono::milliseconds pingEvery,
                               QObject* parent)
    : QObject(parent), messageManager_(messageManager), pingEvery_(pingEvery) {
    // The context object ends the subscription with this manager.
    messageManager_->subscribe(this, [this](const std::vector<MessagePair>& list) { messageChanged(list); });
}

BrowserManager::~BrowserManager() {
    // Stop the server (and its thread) first so that no callback reaches a half-destroyed manager.
    server_.reset();
}

void BrowserManager::setPort(quint16 port) {
    port_ = port;
}

void BrowserManager::setServerLimits(const WebSocketServer::Limits& limits) {
    serverLimits_ = limits;
}

quint16 BrowserManager::listeningPort() const {
    // Returns 0 both before the first startServer() and after a start that failed.
    return isServerListening() ? server_->serverPort() : 0;
}

void BrowserManager::startServer() {
    appLogger().info("browserManager.startServer");
    // A second call while listening keeps the running server and its connections. After a failed
    // start, the old server is replaced by a fresh one.
    if (isServerListening())
        return;
    server_ = std::make_unique<WebSocketServer>(serverLimits_);
    // The delegate is set before start, so the first handshake already has a receiver.
    server_->setDelegate(this);
    // Queued from the server's thread. Once per flood: the clients already connected go on
    // being served meanwhile.
    connect(server_.get(), &WebSocketServer::connectionsRefused, this,
            &BrowserManager::serverRefusedConnections);
    // The server takes seconds as a double, so the default 10'000 ms becomes 10.0.
    server_->setPingInterval(std::chrono::duration<double>(pingEvery_).count());
    // Binds to the loopback address only. With port_ 0, the success log shows the port that was
    // actually picked.
    if (server_->start(port_, QHostAddress(QHostAddress::LocalHost))) {
        appLogger().info("browserManager.startServer.success, port=%ld", {server_->serverPort()});
    } else {
        appLogger().error("browserManager.startServer.error: Failed to start server - %s",
                          {server_->errorString().toStdString()});
    }
}

bool BrowserManager::isServerListening() const {
    return server_ && server_->isListening();
}

void BrowserManager::messageChanged(const std::vector<MessagePair>& list) {
    appLogger().info("browserManager.messageChanged");
    // Stays empty for an empty list. That makes isNew false and clears latestMessage_ below.
    std::optional<MessagePair> newest;
    if (!list.empty())
        newest = list.back();
    // The codes of the monitor's first completed sync are only recorded: they were found before
    // anyone could have been waiting for them. A code found later is new even when no pair was
    // seen before it (that sync found none).
    const bool isNew = newest && (latestMessage_ ? *latestMessage_ != *newest
                                                 : messageManager_->isFoundAfterFirstSync(list.size() - 1));
    // Example: with nothing seen yet and a list of three pairs, index 2 is checked. If the first
    // sync already found that pair, nothing is sent, but it is still recorded below. With
    // integration off, even a new code is only recorded.
    if (isNew && settings::enableBrowserIntegration.value())
        sendNotificationToBrowsers(*newest);
    // Computed before the move, so the signal fires only when the recorded pair actually changes,
    // including to or from empty.
    const bool changed = latestMessage_ != newest;
    latestMessage_ = std::move(newest);
    if (changed)
        emit latestMessageChanged();
}

void BrowserManager::sendNotificationToBrowsers(const MessagePair& pair) {
    appLogger().info("browserManager.sendNotificationToBrowsers");
    // Iterates over a copy of the list, so the loop does not depend on connectedWebSockets_
    // staying unchanged while it sends.
    const auto snapshot = connectedWebSockets_;
    for (const auto& connection : snapshot) {
        // Each connection gets {"event":"code.received","data":{"code":...}}, with event written
        // first.
        sendToSocket(connection, {{"event", "code.received"}, {"data", {{"code", pair.second.code}}}});
    }
}

QString BrowserManager::connectedBrowsersSummary() const {
    if (connectedWebSockets_.isEmpty())
        return {};
    QStringList names;
    for (const auto& connection : connectedWebSockets_) {
        // Unnamed connections are skipped. Accepted ones always carry a name, so two Chrome
        // connections give "Chrome, Chrome connected".
        if (auto name = connection->clientName())
            names.append(*name);
    }
    return names.join(QStringLiteral(", ")) + QStringLiteral(" connected");
}

QString BrowserManager::detectBrowserName(const HandshakeRequest& request) {
    const auto userAgent = request.header("User-Agent");
    if (!userAgent)
        return QStringLiteral("Unknown Browser");
    // Order matters: Chromium-based browsers mention "Chrome" besides their own name.
    for (const char* name : {"Chrome", "Arc", "Edge", "Brave"}) {
        // A case-sensitive substring test on the raw header; the first name in the list that
        // matches wins.
        if (userAgent->contains(name))
            return QString::fromLatin1(name);
    }
    return QStringLiteral("Unknown Browser");
}

void BrowserManager::webSocketDidConnect(WebSocketServer&,
                                         const std::shared_ptr<WebSocketConnection>& connection,
                                         const HandshakeRequest& request) {
    appLogger().info("browserManager.webSocketDidConnect");
    const auto origin = request.header("Origin");
    // A missing Origin header is rejected like a wrong one. This check runs on the server's thread
    // before anything is queued.
    if (!origin || *origin != QByteArrayView(extensionOrigin)) {
        appLogger().error(
            "browserManager.webSocketDidConnect.error: Connection rejected - not from chrome extension");
        connection->close();
        return;
    }
    const QString browserName = detectBrowserName(request);
    // The lambda captures its own shared_ptr copy, which keeps the connection alive until the
    // queued acceptConnection runs on the manager's thread.
    QMetaObject::invokeMethod(
        this, [this, connection, browserName] { acceptConnection(connection, browserName); },
        Qt::QueuedConnection);
}

void BrowserManager::acceptConnection(const std::shared_ptr<WebSocketConnection>& connection,
                                      const QString& browserName) {
    // The name is set before connectedWebSocketsChanged fires, so connectedBrowsersSummary already
    // includes it. A code pushed after this append reaches the new connection too.
    connectedWebSockets_.append(connection);
    connection->setClientName(browserName);
    appLogger().info("browserManager.webSocketDidConnect: Client %s connected", {browserName.toStdString()});
    emit connectedWebSocketsChanged();
    // The greeting carries an empty array as its data.
    sendToSocket(connection, {{"event", "app.ready"}, {"data", nlohmann::ordered_json::array()}});
}

void BrowserManager::webSocketDidDisconnect(WebSocketServer&,
                                            const std::shared_ptr<WebSocketConnection>& connection,
                                            const std::optional<QString>&) {
    // Queued on the same receiver as acceptConnection, so a quick connect followed by a disconnect
    // is applied in that order and leaves the connection out of the list.
    QMetaObject::invokeMethod(
        this, [this, connection] { removeConnection(connection); }, Qt::QueuedConnection);
}

void BrowserManager::removeConnection(const std::shared_ptr<WebSocketConnection>& connection) {
    // A connection that was never appended leaves the list and the signal untouched; only the log
    // line is written.
    const auto position = connectedWebSockets_.indexOf(connection);
    if (position >= 0) {
        connectedWebSockets_.removeAt(position);
        emit connectedWebSocketsChanged();
    }
    appLogger().info("browserManager.webSocketDidDisconnect: Client %s disconnected",
                     {nameForLog(*connection)});
}

void BrowserManager::didReceiveMessage(WebSocketServer&,
                                       const std::shared_ptr<WebSocketConnection>& connection,
                                       const WebSocketMessage&) {
    // Incoming messages are only logged, never parsed or answered.
    logSocketMessage(*connection, "browserManager.didReceiveMessage from client %s");
}

void BrowserManager::didSendMessage(WebSocketServer&, const std::shared_ptr<WebSocketConnection>& connection,
                                    const WebSocketMessage&) {
    logSocketMessage(*connection, "browserManager.didSendMessage to client %s");
}

void BrowserManager::logSocketMessage(const WebSocketConnection& connection, const char* format) {
    appLogger().info(format, {nameForLog(connection)});
}

// Runs on the manager's thread through the queued connection made in startServer. It only logs.
void BrowserManager::serverRefusedConnections(const QString& reason) {
    appLogger().error("browserManager.serverRefusedConnections.error: New connections are refused - %s",
                      {reason.toStdString()});
}

void BrowserManager::sendToSocket(const std::shared_ptr<WebSocketConnection>& connection,
                                  const nlohmann::ordered_json& message) {
    appLogger().info("browserManager.sendToSocket to client %s", {nameForLog(*connection)});
    // ordered_json keeps "event" ahead of "data", the way the messages read; the extension
    // accepts either order.
    std::string text;
    // If dump() throws, for example on a code that is not valid UTF-8, the error is logged and
    // nothing is sent to this connection.
    try {
        text = message.dump();
    } catch (const nlohmann::ordered_json::exception& error) {
        appLogger().error("browserManager.sendToSocket.error: Failed to encode JSON: %s", {error.what()});
        return;
    }
    connection->sendText(QByteArray::fromStdString(text));
    appLogger().info("browserManager.sendToSocket.success");
}

} // namespace pinlet
