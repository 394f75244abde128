#include "WebSocket/WebSocketConnection.h"

#include "WebSocket/WebSocketFrame.h"
#include "WebSocket/WebSocketSession.h"

#include <QThread>

namespace pinlet {

WebSocketConnection::WebSocketConnection(quint64 id, HandshakeRequest request)
    : id_(id), request_(std::move(request)) {}

WebSocketConnection::~WebSocketConnection() = default;

std::optional<QString> WebSocketConnection::clientName() const {
    const std::lock_guard lock(mutex_);
    return clientName_;
}

void WebSocketConnection::setClientName(const QString& name) {
    const std::lock_guard lock(mutex_);
    clientName_ = name;
}

template <typename Work> void WebSocketConnection::onSession(Work work) {
    std::unique_lock lock(mutex_);
    WebSocketSession* session = session_;
    if (!session)
        return;
    if (session->thread() == QThread::currentThread()) {
        // Already on the server's thread (a delegate callback): act now, so that a connection
        // closed from webSocketDidConnect handles nothing more. The session cannot go away
        // meanwhile: it is only ever deleted from this thread's event loop.
        lock.unlock();
        work(session);
        return;
    }
    // Posted while holding the lock: the session clears session_ under the same lock before it
    // is destroyed, and Qt drops events posted to an object that is destroyed.
    QMetaObject::invokeMethod(
        session, [session, work] { work(session); }, Qt::QueuedConnection);
}

void WebSocketConnection::sendText(const QByteArray& utf8Text) {
    onSession([utf8Text](WebSocketSession* session) { session->sendText(utf8Text); });
}

void WebSocketConnection::close() {
    onSession([](WebSocketSession* session) { session->closeWith(WebSocketFrame::goingAway); });
}

bool WebSocketConnection::isOpen() const {
    const std::lock_guard lock(mutex_);
    return session_ != nullptr;
}

void WebSocketConnection::attach(WebSocketSession* session) {
    const std::lock_guard lock(mutex_);
    session_ = session;
}

void WebSocketConnection::detach() {
    const std::lock_guard lock(mutex_);
    session_ = nullptr;
}

} // namespace pinlet
