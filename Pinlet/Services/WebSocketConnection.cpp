/*
 * Keeps one client's id, handshake, display name and session pointer. The name and session sit
 * behind a mutex, so the server's thread and the main thread can read and set them at the same
 * time.
 */
#include "WebSocketConnection.h"

#include <QMutexLocker>

namespace pinlet {

WebSocketConnection::WebSocketConnection(quint64 id, HandshakeRequest request)
    : id_(id), request_(std::move(request)) {}

WebSocketConnection::~WebSocketConnection() = default;

std::optional<QString> WebSocketConnection::clientName() const {
    QMutexLocker lock(&mutex_);
    return clientName_;
}

void WebSocketConnection::setClientName(const QString& name) {
    QMutexLocker lock(&mutex_);
    clientName_ = name;
}

void WebSocketConnection::sendText(const QByteArray&) {}

void WebSocketConnection::close() {}

// Open means a session is attached; detach() turns this false.
bool WebSocketConnection::isOpen() const {
    QMutexLocker lock(&mutex_);
    return session_ != nullptr;
}

void WebSocketConnection::attach(WebSocketSession* session) {
    QMutexLocker lock(&mutex_);
    session_ = session;
}

void WebSocketConnection::detach() {
    QMutexLocker lock(&mutex_);
    session_ = nullptr;
}

} // namespace pinlet
