/*
 * Runs a WebSocketServerCore on a private thread. start() creates the core, moves it to that
 * thread and has it bind there, waiting for the result; stop() deletes the core on that thread
 * before ending the thread. The listening flag and port stay on the owner's thread, where callers
 * read them.
 */
#include "WebSocket/WebSocketServer.h"

#include "WebSocket/WebSocketServerCore.h"

#include <QThread>

#include <cmath>

namespace pinlet {

WebSocketServer::WebSocketServer(QObject* parent) : WebSocketServer(Limits{}, parent) {}

WebSocketServer::WebSocketServer(const Limits& limits, QObject* parent)
    : QObject(parent), limits_(limits), thread_(new QThread(this)) {
    thread_->setObjectName(QStringLiteral("WebSocketServer"));
}

WebSocketServer::~WebSocketServer() {
    stop();
}

void WebSocketServer::setDelegate(WebSocketDelegate* delegate) {
    delegate_ = delegate;
}

void WebSocketServer::setPingInterval(double seconds) {
    pingIntervalSeconds_ = seconds;
}

bool WebSocketServer::start(quint16 port, const QHostAddress& address) {
    // A second start() while a core exists starts nothing and reports the current state.
    if (core_)
        return isListening();
    // For example, 2.5 seconds becomes 2500 ms; zero or negative means no pings.
    const int pingIntervalMs = pingIntervalSeconds_ > 0 ? int(std::lround(pingIntervalSeconds_ * 1000)) : 0;
    core_ = new WebSocketServerCore(*this, delegate_, pingIntervalMs, limits_);
    core_->moveToThread(thread_);
    thread_->start();

    WebSocketServerCore::ListenResult result;
    // Waits until listen() has run on the server thread, so result can be captured by reference.
    QMetaObject::invokeMethod(
        core_, [this, &result, address, port] { result = core_->listen(address, port); },
        Qt::BlockingQueuedConnection);
    if (!result.ok) {
        errorString_ = result.error;
        stop();
        return false;
    }
    serverPort_ = result.port;
    listening_ = true;
    return true;
}

bool WebSocketServer::isListening() const {
    return listening_;
}

quint16 WebSocketServer::serverPort() const {
    return serverPort_;
}

void WebSocketServer::stop() {
    if (core_) {
        // Sockets and timers must die on the thread they belong to.
        QMetaObject::invokeMethod(
            core_, [core = core_] { delete core; }, Qt::BlockingQueuedConnection);
        core_ = nullptr;
    }
    thread_->quit();
    thread_->wait();
    listening_ = false;
    serverPort_ = 0;
}

} // namespace pinlet
