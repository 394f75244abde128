#pragma once

#include "WebSocket/WebSocketServer.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

class QSocketNotifier;
class QTcpServer;
class QTimer;

namespace pinlet {

class WebSocketDelegate;
class WebSocketSession;

// The part of WebSocketServer that lives on the server's thread: the listening socket and one
// session per connection, each deleted there when it ends. It keeps the number of connections
// and the memory held for their unfinished messages within the limits.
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
    void acceptPending();
    void startSession(int descriptor);
    void sessionFinished(WebSocketSession* session);
    void bufferedBytesChanged(WebSocketSession* session, qsizetype bytes);
    void refuse(const QString& reason);

    WebSocketServer& server_;
    WebSocketDelegate* delegate_;
    const int pingIntervalMs_;
    const WebSocketServer::Limits limits_;
    QTcpServer* tcpServer_ = nullptr;
    QSocketNotifier* acceptNotifier_ = nullptr;
    QTimer* acceptRetryTimer_;
    quint64 nextConnectionId_ = 1;
    int maxConnections_ = 0;
    int openSessions_ = 0;
    // Whether connectionsRefused has been emitted and the server has not yet taken new
    // connections freely since.
    bool refusing_ = false;
    QHash<WebSocketSession*, qsizetype> bufferedBytes_;
    qsizetype bufferedTotal_ = 0;
};

} // namespace pinlet
