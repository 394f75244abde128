#include "WebSocket/WebSocketServerCore.h"

#include "WebSocket/WebSocketSession.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace pinlet {

WebSocketServerCore::WebSocketServerCore(WebSocketServer& server, WebSocketDelegate* delegate,
                                         int pingIntervalMs, const WebSocketServer::Limits& limits)
    : server_(server), delegate_(delegate), pingIntervalMs_(pingIntervalMs), limits_(limits) {}

WebSocketServerCore::~WebSocketServerCore() = default;

WebSocketServerCore::ListenResult WebSocketServerCore::listen(const QHostAddress& address, quint16 port) {
    tcpServer_ = new QTcpServer(this);
    // Many clients may connect at once (a browser restoring its windows); the default backlog
    // of 50 would make the rest wait for SYN retransmits.
    tcpServer_->setListenBacklogSize(1024);
    connect(tcpServer_, &QTcpServer::newConnection, this, &WebSocketServerCore::onNewConnection);
    if (!tcpServer_->listen(address, port))
        return {false, 0, tcpServer_->errorString()};
    return {true, tcpServer_->serverPort(), {}};
}

void WebSocketServerCore::onNewConnection() {
    while (QTcpSocket* socket = tcpServer_->nextPendingConnection()) {
        auto* session = new WebSocketSession(socket, nextConnectionId_++, server_, delegate_, pingIntervalMs_,
                                             limits_, this);
        connect(session, &WebSocketSession::finished, session, &QObject::deleteLater);
    }
}

} // namespace pinlet
