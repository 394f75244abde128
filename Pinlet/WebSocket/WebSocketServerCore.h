#pragma once

#include "WebSocket/WebSocketServer.h"

#include <QHostAddress>
#include <QObject>

class QTcpServer;

namespace pinlet {

class WebSocketDelegate;

// The part of WebSocketServer that lives on the server's thread: the listening socket and one
// session per connection, each deleted there when it ends.
class WebSocketServerCore : public QObject {
    Q_OBJECT
public:
    WebSocketServerCore(WebSocketServer& server, WebSocketDelegate* delegate, int pingIntervalMs,
                        const WebSocketServer::Limits& limits);
    ~WebSocketServerCore() override;

    struct ListenResult {
        bool ok = false;
        quint16 port = 0;
        QString error;
    };
    // Must run on the server's thread.
    ListenResult listen(const QHostAddress& address, quint16 port);

private:
    void onNewConnection();

    WebSocketServer& server_;
    WebSocketDelegate* delegate_;
    const int pingIntervalMs_;
    const WebSocketServer::Limits limits_;
    QTcpServer* tcpServer_ = nullptr;
    quint64 nextConnectionId_ = 1;
};

} // namespace pinlet
