#include "WebSocket/WebSocketServerCore.h"

#include "WebSocket/WebSocketSession.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pinlet {

namespace {

// Connections accepted per wake-up, so that a flood of new ones cannot starve the open ones.
constexpr int acceptBatch = 64;

int connectionCap(const WebSocketServer::Limits& limits) {
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur == RLIM_INFINITY)
        return limits.maxConnections;
    const qint64 room = qint64(descriptors.rlim_cur) - limits.reservedDescriptors;
    return int(std::clamp<qint64>(room, 1, limits.maxConnections));
}

// Errors of accept() that concern only the connection it was about to return (Linux passes
// pending network errors of the new socket on this way); the next one may be fine.
bool concernsOnlyThatConnection(int error) {
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
        return true;
    default:
        return false;
    }
}

} // namespace

WebSocketServerCore::WebSocketServerCore(WebSocketServer& server, WebSocketDelegate* delegate,
                                         int pingIntervalMs, const WebSocketServer::Limits& limits)
    : server_(server),
      delegate_(delegate),
      pingIntervalMs_(pingIntervalMs),
      limits_(limits),
      acceptRetryTimer_(new QTimer(this)) {
    acceptRetryTimer_->setSingleShot(true);
    acceptRetryTimer_->setInterval(limits_.acceptRetryMs);
    connect(acceptRetryTimer_, &QTimer::timeout, this, [this] { acceptNotifier_->setEnabled(true); });
}

WebSocketServerCore::~WebSocketServerCore() = default;

WebSocketServerCore::ListenResult WebSocketServerCore::listen(const QHostAddress& address, quint16 port) {
    tcpServer_ = new QTcpServer(this);
    // Many clients may connect at once (a browser restoring its windows); the default backlog
    // of 50 would make the rest wait for SYN retransmits.
    tcpServer_->setListenBacklogSize(1024);
    if (!tcpServer_->listen(address, port))
        return {false, 0, tcpServer_->errorString()};
    // QTcpServer (Qt 6.4) retries an accept that fails for want of descriptors at once and
    // forever, a busy loop that holds a whole core; so it only binds and listens, and the
    // connections are accepted here.
    tcpServer_->pauseAccepting();
    acceptNotifier_ = new QSocketNotifier(tcpServer_->socketDescriptor(), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &WebSocketServerCore::acceptPending);
    maxConnections_ = connectionCap(limits_);
    return {true, tcpServer_->serverPort(), {}};
}

void WebSocketServerCore::acceptPending() {
    const int listening = int(tcpServer_->socketDescriptor());
    for (int i = 0; i < acceptBatch; ++i) {
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            if (openSessions_ < maxConnections_) {
                startSession(descriptor);
            } else {
                // Closed at once, never left waiting: the peer learns now that it was refused.
                ::close(descriptor);
                refuse(QStringLiteral("%1 connections are open, the most this server takes")
                           .arg(maxConnections_));
            }
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (concernsOnlyThatConnection(error))
            continue;
        // Out of descriptors or memory: the connections wait in the backlog until the retry.
        acceptNotifier_->setEnabled(false);
        acceptRetryTimer_->start();
        refuse(QStringLiteral("Cannot accept connections - %1").arg(qt_error_string(error)));
        return;
    }
}

void WebSocketServerCore::startSession(int descriptor) {
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    ++openSessions_;
    // Taking connections freely again once at most half the cap is open: a flood that keeps the
    // server near its cap is reported once, not at every connection that comes and goes.
    if (openSessions_ <= (maxConnections_ + 1) / 2)
        refusing_ = false;
    auto* session =
        new WebSocketSession(socket, nextConnectionId_++, server_, delegate_, pingIntervalMs_, limits_, this);
    connect(session, &WebSocketSession::bufferedBytesChanged, this,
            [this, session](qsizetype bytes) { bufferedBytesChanged(session, bytes); });
    connect(session, &WebSocketSession::finished, this, [this, session] { sessionFinished(session); });
    connect(session, &WebSocketSession::finished, session, &QObject::deleteLater);
}

void WebSocketServerCore::sessionFinished(WebSocketSession* session) {
    --openSessions_;
    bufferedTotal_ -= bufferedBytes_.take(session);
}

void WebSocketServerCore::bufferedBytesChanged(WebSocketSession* session, qsizetype bytes) {
    bufferedTotal_ += bytes - bufferedBytes_.value(session);
    if (bytes > 0)
        bufferedBytes_.insert(session, bytes);
    else
        bufferedBytes_.remove(session);
    // The peer holding the most gives way, so that a client with a large message cannot push out
    // the others' small ones; the default budget holds one message of the largest size.
    while (bufferedTotal_ > limits_.maxBufferedMessageBytes && !bufferedBytes_.isEmpty()) {
        const auto largest = std::max_element(bufferedBytes_.cbegin(), bufferedBytes_.cend());
        WebSocketSession* heaviest = largest.key();
        bufferedTotal_ -= largest.value();
        bufferedBytes_.erase(largest);
        heaviest->shedBufferedMessage();
    }
}

void WebSocketServerCore::refuse(const QString& reason) {
    if (refusing_)
        return;
    refusing_ = true;
    emit server_.connectionsRefused(reason);
}

} // namespace pinlet
