#include "WebSocket/WebSocketSession.h"

#include "Foundation/Logger.h"
#include "WebSocket/HandshakeResponse.h"
#include "WebSocket/WebSocketConnection.h"
#include "WebSocket/WebSocketDelegate.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace pinlet {

namespace {

// Bytes taken from the kernel for one connection at a time. Without a bound Qt takes all the
// kernel holds, many megabytes for a peer that sends fast, and the copies made on the way in
// would hold as much again for a moment.
constexpr qint64 readChunkBytes = 64 * 1024;

WebSocketMessage::Kind messageKind(WebSocketFrameDecoder::Event::Kind kind) {
    return kind == WebSocketFrameDecoder::Event::Kind::text ? WebSocketMessage::Kind::text
                                                            : WebSocketMessage::Kind::binary;
}

} // namespace

WebSocketSession::WebSocketSession(QTcpSocket* socket, quint64 id, WebSocketServer& server,
                                   WebSocketDelegate* delegate, int pingIntervalMs,
                                   const WebSocketServer::Limits& limits, QObject* parent)
    : QObject(parent),
      socket_(socket),
      id_(id),
      server_(server),
      delegate_(delegate),
      limits_(limits),
      handshake_(limits.maxRequestHeadBytes),
      decoder_(limits.maxMessageBytes),
      handshakeTimer_(new QTimer(this)),
      pingTimer_(new QTimer(this)),
      lingerTimer_(new QTimer(this)) {
    socket_->setParent(this);
    // Lets the kernel notice a peer that vanished without a word, beside our own ping limit.
    socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setReadBufferSize(readChunkBytes);

    // Coarse timers may fire up to 5 % early; pings and time-outs keep their whole interval.
    for (QTimer* timer : {handshakeTimer_, pingTimer_, lingerTimer_})
        timer->setTimerType(Qt::PreciseTimer);
    handshakeTimer_->setSingleShot(true);
    handshakeTimer_->setInterval(limits_.handshakeTimeoutMs);
    pingTimer_->setInterval(pingIntervalMs);
    lingerTimer_->setSingleShot(true);
    lingerTimer_->setInterval(limits_.closeLingerMs);

    connect(socket_, &QTcpSocket::readyRead, this, &WebSocketSession::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &WebSocketSession::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        // The peer ending the TCP connection after a close handshake is the clean way out.
        if (phase_ == Phase::closing && !closeReason_)
            finish(std::nullopt);
        else
            finish(closeReason_.value_or(socket_->errorString()));
    });
    connect(handshakeTimer_, &QTimer::timeout, this,
            [this] { finish(QStringLiteral("The request head did not arrive in time")); });
    connect(pingTimer_, &QTimer::timeout, this, &WebSocketSession::onPingTimer);
    connect(lingerTimer_, &QTimer::timeout, this,
            [this] { finish(closeReason_.value_or(QStringLiteral("The peer did not finish closing"))); });

    handshakeTimer_->start();
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &WebSocketSession::onReadyRead, Qt::QueuedConnection);
}

WebSocketSession::~WebSocketSession() {
    socket_->disconnect(this);
    if (connection_)
        connection_->detach();
}

void WebSocketSession::onReadyRead() {
    const QByteArray data = socket_->readAll();
    switch (phase_) {
    case Phase::handshake:
        readHandshake(data);
        break;
    case Phase::open:
        readFrames(data);
        reportBufferedBytes();
        break;
    case Phase::closing:
    case Phase::done:
        // Read and dropped, so that a peer still sending can reach its own close.
        break;
    }
}

void WebSocketSession::readHandshake(const QByteArray& data) {
    switch (handshake_.feed(data)) {
    case HandshakeParser::State::incomplete:
        return;
    case HandshakeParser::State::failed:
        refuse(HandshakeResponse::refusal(handshake_.failureStatus()).toBytes());
        return;
    case HandshakeParser::State::complete:
        break;
    }
    handshakeTimer_->stop();
    const HandshakeResponse response = HandshakeResponse::forRequest(handshake_.request());
    if (!response.isUpgrade()) {
        refuse(response.toBytes());
        return;
    }
    write(response.toBytes());
    if (phase_ == Phase::done)
        return;
    phase_ = Phase::open;
    connection_ = std::make_shared<WebSocketConnection>(id_, handshake_.request());
    connection_->attach(this);
    if (pingTimer_->interval() > 0)
        pingTimer_->start();
    if (delegate_)
        delegate_->webSocketDidConnect(server_, connection_, connection_->request());
    if (phase_ == Phase::open && !handshake_.remainder().isEmpty()) {
        readFrames(handshake_.remainder());
        reportBufferedBytes();
    }
}

void WebSocketSession::readFrames(const QByteArray& data) {
    if (data.isEmpty())
        return;
    // Any data from the peer shows it is alive: the ping count starts again.
    unansweredPings_ = 0;
    if (pingTimer_->interval() > 0)
        pingTimer_->start();

    decoder_.append(data);
    while (phase_ == Phase::open) {
        auto event = decoder_.next();
        if (!event) {
            if (const auto& failure = decoder_.failure()) {
                closeReason_ = QString::fromLatin1(failure->description);
                closeWith(failure->closeCode);
            }
            return;
        }
        using Kind = WebSocketFrameDecoder::Event::Kind;
        switch (event->kind) {
        case Kind::text:
        case Kind::binary:
            if (delegate_)
                delegate_->didReceiveMessage(server_, connection_,
                                             {messageKind(event->kind), event->payload});
            break;
        case Kind::ping:
            write(WebSocketFrame::encode(WebSocketFrame::Opcode::pong, event->payload));
            if (phase_ != Phase::done && delegate_)
                delegate_->didSendMessage(server_, connection_,
                                          {WebSocketMessage::Kind::pong, event->payload});
            break;
        case Kind::pong:
            break;
        case Kind::close:
            closeWith(WebSocketFrame::goingAway);
            break;
        }
    }
}

void WebSocketSession::onPingTimer() {
    if (phase_ != Phase::open)
        return;
    if (unansweredPings_ >= limits_.maxUnansweredPings) {
        closeReason_ = QStringLiteral("The peer stopped answering pings");
        closeWith(WebSocketFrame::goingAway);
        return;
    }
    ++unansweredPings_;
    write(WebSocketFrame::encode(WebSocketFrame::Opcode::ping, {}));
    if (phase_ != Phase::done && delegate_)
        delegate_->didSendMessage(server_, connection_, {WebSocketMessage::Kind::ping, {}});
}

void WebSocketSession::sendText(const QByteArray& utf8Text) {
    if (phase_ != Phase::open)
        return;
    write(WebSocketFrame::encode(WebSocketFrame::Opcode::text, utf8Text));
    if (phase_ != Phase::done && delegate_)
        delegate_->didSendMessage(server_, connection_, {WebSocketMessage::Kind::text, utf8Text});
}

void WebSocketSession::closeWith(std::uint16_t code) {
    if (phase_ == Phase::closing || phase_ == Phase::done)
        return;
    if (phase_ == Phase::handshake) {
        finish(closeReason_.value_or(QStringLiteral("Closed before the handshake")));
        return;
    }
    write(WebSocketFrame::encodeClose(code));
    if (phase_ == Phase::done)
        return;
    phase_ = Phase::closing;
    // Nothing more is decoded: what the peer still sends is read and dropped.
    decoder_ = WebSocketFrameDecoder(limits_.maxMessageBytes);
    reportBufferedBytes();
    beginClosing();
}

void WebSocketSession::shedBufferedMessage() {
    // The server has already taken this session's share off its count.
    reportedBufferedBytes_ = 0;
    closeReason_ = QStringLiteral("The server is short of memory for unfinished messages");
    closeWith(WebSocketFrame::tryAgainLater);
}

void WebSocketSession::reportBufferedBytes() {
    const qsizetype bytes = phase_ == Phase::open ? decoder_.bufferedBytes() : 0;
    if (bytes == reportedBufferedBytes_)
        return;
    reportedBufferedBytes_ = bytes;
    emit bufferedBytesChanged(bytes);
}

void WebSocketSession::refuse(const QByteArray& response) {
    handshakeTimer_->stop();
    write(response);
    if (phase_ == Phase::done)
        return;
    phase_ = Phase::closing;
    beginClosing();
}

// Our last bytes are queued. Once the kernel has them we send FIN but keep reading until the
// peer closes too: closing outright while the peer is still sending would answer its data with
// a reset, which can destroy our close frame or refusal before the peer has read it.
void WebSocketSession::beginClosing() {
    pingTimer_->stop();
    lingerTimer_->start();
    onBytesWritten();
}

void WebSocketSession::onBytesWritten() {
    if (phase_ != Phase::closing || writeShutDown_ || socket_->bytesToWrite() > 0)
        return;
    writeShutDown_ = true;
    ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
}

void WebSocketSession::write(const QByteArray& bytes) {
    if (phase_ == Phase::done || writeShutDown_)
        return;
    if (socket_->bytesToWrite() > limits_.maxPendingWriteBytes) {
        // Qt hands queued bytes to the kernel only once control is back in the event loop, so a
        // burst of answers to one read may pile up here for a peer that reads them all.
        socket_->flush();
        if (phase_ == Phase::done)
            return;
        if (socket_->bytesToWrite() > limits_.maxPendingWriteBytes) {
            appLogger().error("webSocketSession.write.error: Connection closed - the peer left more "
                              "than %ld bytes unread",
                              {limits_.maxPendingWriteBytes});
            finish(QStringLiteral("The peer does not read what is sent to it"));
            return;
        }
    }
    socket_->write(bytes);
}

void WebSocketSession::finish(std::optional<QString> error) {
    if (phase_ == Phase::done)
        return;
    phase_ = Phase::done;
    handshakeTimer_->stop();
    pingTimer_->stop();
    lingerTimer_->stop();
    socket_->disconnect(this);
    socket_->abort();
    if (connection_) {
        connection_->detach();
        if (delegate_)
            delegate_->webSocketDidDisconnect(server_, connection_, error);
    }
    emit finished();
}

} // namespace pinlet
