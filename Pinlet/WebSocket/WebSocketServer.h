#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace pinlet {

class WebSocketDelegate;
class WebSocketServerCore;

// An HTTP/1.1 server that only speaks WebSocket (RFC 6455): every socket lives on one thread of
// the server's own, which is also where the delegate is called. Other requests are refused with
// the proper status. Owned and driven from the thread that created it.
class WebSocketServer : public QObject {
    Q_OBJECT
public:
    // Time-outs and limits that protect the server from slow, silent or hostile peers.
    struct Limits {
        // From accepting the TCP connection to a complete request head.
        int handshakeTimeoutMs = 10'000;
        // Longest request head (request line and headers) accepted.
        qsizetype maxRequestHeadBytes = 16 * 1024;
        // Largest frame payload, and largest reassembled message, accepted from a peer.
        qsizetype maxMessageBytes = 10'485'760;
        // A peer that sends nothing at all across this many ping intervals is taken as gone
        // (half-open TCP); a live browser answers every ping, so this is generous on purpose.
        int maxUnansweredPings = 6;
        // Bytes the kernel has not taken from a peer's queue when more are to be sent: beyond
        // them the peer is taken as one that does not read and the connection is dropped, so
        // the queue holds at most this and one message. All this server sends is short (a pong
        // echoes at most 125 bytes, a ping or close frame a few, its users' messages a few
        // hundred), and a peer that reads leaves the queue empty: the kernel's own buffers take
        // what it is sent at once.
        qint64 maxPendingWriteBytes = 64 * 1024;
        // How long a closing connection waits for the peer to finish after our close frame.
        int closeLingerMs = 3'000;
        // Connections open at once, handshakes and closings included; a connection beyond them
        // is closed as soon as it is accepted. Each takes a descriptor, so the cap is also kept
        // `reservedDescriptors` below the process's descriptor limit at start(), which leaves the
        // rest of the process (its files, database and bus) room whatever the peers do.
        int maxConnections = 256;
        int reservedDescriptors = 128;
        // Memory held for unfinished incoming messages, all connections together. Beyond it the
        // connection holding the most is closed with 1013 "Try Again Later" and its share freed.
        qsizetype maxBufferedMessageBytes = 32 * 1024 * 1024;
        // When the process is out of descriptors (or memory) no connection can be accepted; the
        // server waits this long before it tries again rather than retrying at once.
        int acceptRetryMs = 1'000;
    };

    explicit WebSocketServer(QObject* parent = nullptr);
    explicit WebSocketServer(const Limits& limits, QObject* parent = nullptr);
    ~WebSocketServer() override;

    // Set before start(). Held weakly: the owner keeps the delegate alive while the server runs.
    void setDelegate(WebSocketDelegate* delegate);
    // Seconds between pings on each connection; 0 sends none.
    void setPingInterval(double seconds);
    const Limits& limits() const { return limits_; }

    // Binds and listens. On failure, errorString() describes why.
    bool start(quint16 port, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    bool isListening() const;
    quint16 serverPort() const;
    QString errorString() const { return errorString_; }

signals:
    // The server has begun to turn new connections away, for the `reason` given: it closes them
    // as soon as they are accepted because the most it takes are open, or it cannot accept them
    // because the process is out of descriptors. Emitted on the server's own thread, once, until
    // the server takes new connections freely again.
    void connectionsRefused(const QString& reason);

private:
    void stop();

    WebSocketDelegate* delegate_ = nullptr;
    double pingIntervalSeconds_ = 0;
    const Limits limits_;
    QString errorString_;
    QThread* thread_;
    // Lives on thread_; created there on start and destroyed there before the thread ends.
    WebSocketServerCore* core_ = nullptr;
    quint16 serverPort_ = 0;
    bool listening_ = false;
};

} // namespace pinlet
