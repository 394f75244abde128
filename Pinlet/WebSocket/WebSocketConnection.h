#pragma once

#include "WebSocket/HandshakeRequest.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

namespace pinlet {

class WebSocketSession;

// One upgraded connection as the server's users see it: a handle that any thread may hold,
// send through and close. The socket itself lives on the server's thread; calls here are queued
// to it and return at once. After the connection has ended, send() and close() do nothing.
class WebSocketConnection {
public:
    WebSocketConnection(quint64 id, HandshakeRequest request);
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;
    ~WebSocketConnection();

    quint64 id() const { return id_; }
    const HandshakeRequest& request() const { return request_; }

    // The browser name the bridge gave the connection when it accepted it; absent before.
    std::optional<QString> clientName() const;
    void setClientName(const QString& name);

    // Sends `utf8Text` as one text message.
    void sendText(const QByteArray& utf8Text);
    // Sends a close frame with status 1001 and no reason, then ends the TCP connection.
    void close();
    bool isOpen() const;

private:
    friend class WebSocketSession;
    void attach(WebSocketSession* session);
    void detach();
    // Runs `work` with the session on the server's thread, unless the connection has ended.
    template <typename Work> void onSession(Work work);

    const quint64 id_;
    const HandshakeRequest request_;
    mutable std::mutex mutex_;
    std::optional<QString> clientName_;
    // Cleared by the session before it is destroyed; guarded by mutex_ so that posting to it
    // never races with its destruction.
    WebSocketSession* session_ = nullptr;
};

} // namespace pinlet
