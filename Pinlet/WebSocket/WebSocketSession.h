#pragma once

#include "WebSocket/HandshakeParser.h"
#include "WebSocket/WebSocketFrameDecoder.h"
#include "WebSocket/WebSocketServer.h"

#include <QObject>

#include <memory>

class QTcpSocket;
class QTimer;

namespace pinlet {

class WebSocketConnection;
class WebSocketDelegate;

// One TCP connection on the server's thread, from the request head to the end: answers the
// handshake, decodes frames, pings, answers pings and closes, and tells the delegate. Emits
// finished() once, when the socket is done; the server then deletes it.
class WebSocketSession : public QObject {
    Q_OBJECT
public:
    WebSocketSession(QTcpSocket* socket, quint64 id, WebSocketServer& server, WebSocketDelegate* delegate,
                     int pingIntervalMs, const WebSocketServer::Limits& limits, QObject* parent = nullptr);
    ~WebSocketSession() override;

    void sendText(const QByteArray& utf8Text);
    // Close frame with `code` and no reason, then the end of the TCP connection once the peer
    // has read it (or the linger time has passed).
    void closeWith(std::uint16_t code);

    // Memory held for the peer's unfinished message and undecoded bytes.
    qsizetype bufferedBytes() const { return decoder_.bufferedBytes(); }
    // Lets go of that memory at once and closes with 1013 "Try Again Later": the server is short
    // of memory for all its peers' unfinished messages.
    void shedBufferedMessage();

signals:
    void finished();
    // bufferedBytes() changed; reported once after each read from the peer.
    void bufferedBytesChanged(qsizetype bytes);

private:
    enum class Phase { handshake, open, closing, done };

    void onReadyRead();
    void readHandshake(const QByteArray& data);
    void readFrames(const QByteArray& data);
    void onPingTimer();
    void onBytesWritten();
    void refuse(const QByteArray& response);
    void beginClosing();
    void write(const QByteArray& bytes);
    void finish(std::optional<QString> error);
    void reportBufferedBytes();

    QTcpSocket* socket_;
    const quint64 id_;
    WebSocketServer& server_;
    WebSocketDelegate* delegate_;
    const WebSocketServer::Limits limits_;
    Phase phase_ = Phase::handshake;
    HandshakeParser handshake_;
    WebSocketFrameDecoder decoder_;
    std::shared_ptr<WebSocketConnection> connection_;
    QTimer* handshakeTimer_;
    QTimer* pingTimer_;
    QTimer* lingerTimer_;
    int unansweredPings_ = 0;
    qsizetype reportedBufferedBytes_ = 0;
    bool writeShutDown_ = false;
    // Why the connection is ending, when it did not end with a clean close handshake.
    std::optional<QString> closeReason_;
};

} // namespace pinlet
