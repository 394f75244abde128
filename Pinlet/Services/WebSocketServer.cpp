/*
 * Holds the delegate, ping interval and limits set before start, and reports the bound port and
 * last error. The worker thread is created as a child of this object, so Qt deletes it with the
 * server.
 */
#include "WebSocketServer.h"

#include <QThread>

namespace pinlet {

WebSocketServer::WebSocketServer(QObject* parent) : QObject(parent), thread_(new QThread(this)) {}

WebSocketServer::~WebSocketServer() = default;

void WebSocketServer::setDelegate(WebSocketDelegate* delegate) {
    delegate_ = delegate;
}

// Seconds, possibly fractional; BrowserManager passes 10.0 by default.
void WebSocketServer::setPingInterval(double seconds) {
    pingIntervalSeconds_ = seconds;
}

void WebSocketServer::setLimits(const Limits& limits) {
    limits_ = limits;
}

bool WebSocketServer::start(quint16, const QHostAddress&) {
    errorString_ = QStringLiteral("Not implemented yet");
    return false;
}

bool WebSocketServer::isListening() const {
    return false;
}

quint16 WebSocketServer::serverPort() const {
    return serverPort_;
}

} // namespace pinlet
