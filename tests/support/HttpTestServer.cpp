/*
 * Serves HTTP/1.1 on a loopback port from a Worker that lives on a QThread of its own. The Worker
 * accepts connections, buffers each one's bytes in a Connection until the head and Content-Length
 * body are in, records the request with the owner, asks the owner's handler for an HttpResponse
 * and writes it in the chosen mode. The owner's lists and counters are shared with test threads
 * under one mutex. Waiters sleep on a condition that record() and countClosedConnection() wake.
 */
#include "HttpTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace pinlet::test {

namespace {

// A buffer that grows past 64 KiB without reaching the blank line that ends the head is refused
// with 400.
constexpr qsizetype maximumHeadSize = 64 * 1024;
// What a trickled answer announces: far more than any client under test waits for.
constexpr qint64 trickleLength = 1'000'000'000;

// Codes not listed here, 302 say, still get a well-formed status line with the placeholder phrase.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Example: status 404, no headers, body "x" gives "HTTP/1.1 404 Not Found\r\nContent-Length:
// 1\r\nConnection: close\r\n\r\n". A Content-Length the handler set, in any letter case, replaces
// the computed one, which is how trickle announces its huge length.
QByteArray head(const HttpResponse& response, qint64 contentLength) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        out += name + ": " + value + "\r\n";
    }
    if (!hasLength)
        out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// Per-connection parse state. Once the head is parsed, buffer holds only body bytes. done is set
// once the connection has been answered or refused, after which further bytes are drained and
// ignored.
struct Connection {
    QByteArray buffer;
    HttpRequest request;
    bool headParsed = false;
    qint64 bodyLength = 0;
    bool done = false;
};

} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const {
    for (const auto& [headerName, value] : headers) {
        if (QByteArrayView(headerName).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Tells a header that is present but empty from one that is absent, which header() alone cannot.
bool HttpRequest::hasHeader(QByteArrayView name) const {
    return std::any_of(headers.begin(), headers.end(), [name](const auto& header) {
        return QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0;
    });
}

HttpResponse HttpResponse::json(int status, QByteArray body) {
    HttpResponse response = plain(status, std::move(body));
    // Replaces the empty header list that plain() leaves, so it is the only header given.
    response.headers = {{"Content-Type", "application/json"}};
    return response;
}

HttpResponse HttpResponse::plain(int status, QByteArray body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

HttpResponse HttpResponse::raw(QByteArray bytes) {
    HttpResponse response;
    // status stays 200 but is never sent, since raw mode writes only the body.
    response.mode = Mode::raw;
    response.body = std::move(bytes);
    return response;
}

HttpResponse HttpResponse::neverAnswer(QByteArray opening) {
    HttpResponse response;
    response.mode = Mode::neverAnswer;
    response.body = std::move(opening);
    return response;
}

HttpResponse HttpResponse::trickle(std::chrono::milliseconds interval, QByteArray bytes) {
    // An empty body becomes one blank, so the cycling in respond() always has a byte to send.
    HttpResponse response = json(200, bytes.isEmpty() ? QByteArray(" ") : std::move(bytes));
    response.mode = Mode::trickle;
    response.interval = interval;
    return response;
}

// Lives on the server's thread, with the listening socket and every connection.
class HttpTestServer::Worker : public QObject {
public:
    explicit Worker(HttpTestServer& owner) : owner_(owner) {}

    quint16 listen() {
        // Port 0 asks the system for a free port; a failed listen returns 0, which isListening()
        // reports as false.
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(server_, &QTcpServer::newConnection, this, &Worker::accept);
        return server_->serverPort();
    }

    // Closes the listening socket and every connection (they are the server's children).
    void stop() {
        delete server_;
        server_ = nullptr;
    }

private:
    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            owner_.countConnection();
            // Shared with the readyRead lambda, so the parse state lives exactly as long as that
            // connection exists.
            auto connection = std::make_shared<Connection>();
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, connection] { read(*socket, *connection); });
            connect(socket, &QTcpSocket::disconnected, this, [this] { owner_.countClosedConnection(); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket& socket, Connection& connection) {
        if (connection.done) {
            socket.readAll();
            return;
        }
        connection.buffer += socket.readAll();
        if (!connection.headParsed && !parseHead(socket, connection))
            return;
        if (connection.buffer.size() < connection.bodyLength)
            return;
        connection.request.body = connection.buffer.left(connection.bodyLength);
        connection.done = true;
        owner_.record(connection.request);
        const auto handler = owner_.handler();
        // The handler is copied out under the mutex and run without it, so a slow handler never
        // blocks test threads. With no handler set, the default HttpResponse gives 200 with an
        // empty body.
        respond(socket, handler ? handler(connection.request) : HttpResponse{});
    }

    // False while the head is incomplete, or when the request was refused.
    bool parseHead(QTcpSocket& socket, Connection& connection) {
        const auto end = connection.buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (connection.buffer.size() > maximumHeadSize)
                refuse(socket, connection);
            return false;
        }
        // Lines still end in '\r'. The request line is trimmed and header values are trimmed,
        // which removes it.
        const auto lines = connection.buffer.left(end).split('\n');
        connection.buffer.remove(0, end + 4);
        const auto requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3) {
            refuse(socket, connection);
            return false;
        }
        auto& request = connection.request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].indexOf(':');
            // Also catches an empty line or one that starts with a colon.
            if (colon <= 0) {
                refuse(socket, connection);
                return false;
            }
            request.headers.append({lines[i].left(colon), lines[i].mid(colon + 1).trimmed()});
        }
        bool valid = true;
        connection.bodyLength =
            request.hasHeader("Content-Length") ? request.header("Content-Length").toLongLong(&valid) : 0;
        // A Content-Length such as "abc" sets valid to false. Any Transfer-Encoding is refused
        // because chunked bodies are not read.
        if (!valid || connection.bodyLength < 0 || request.hasHeader("Transfer-Encoding")) {
            refuse(socket, connection);
            return false;
        }
        connection.headParsed = true;
        // The interim answer is sent only when body bytes are still missing. A client that sent
        // them anyway gets no 100.
        if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
            connection.buffer.size() < connection.bodyLength)
            socket.write("HTTP/1.1 100 Continue\r\n\r\n");
        return true;
    }

    void refuse(QTcpSocket& socket, Connection& connection) {
        connection.done = true;
        respond(socket, HttpResponse::plain(400, {}));
    }

    void respond(QTcpSocket& socket, const HttpResponse& response) {
        switch (response.mode) {
        case HttpResponse::Mode::answer:
            socket.write(head(response, response.body.size()) + response.body);
            socket.disconnectFromHost();
            break;
        case HttpResponse::Mode::raw:
            socket.write(response.body);
            socket.disconnectFromHost();
            break;
        case HttpResponse::Mode::neverAnswer:
            socket.write(response.body);
            break;
        case HttpResponse::Mode::trickle: {
            socket.write(head(response, trickleLength));
            auto* timer = new QTimer(&socket);
            connect(timer, &QTimer::timeout, &socket,
                    [&socket, bytes = response.body, next = qsizetype(0)]() mutable {
                        socket.write(bytes.mid(next, 1));
                        next = (next + 1) % bytes.size();
                    });
            timer->start(response.interval);
            break;
        }
        }
    }

    HttpTestServer& owner_;
    QTcpServer* server_ = nullptr;
};

// The Worker has no parent, so it can be moved to the thread.
HttpTestServer::HttpTestServer() : thread_(new QThread), worker_(new Worker(*this)) {
    thread_->setObjectName(QStringLiteral("HttpTestServer"));
    worker_->moveToThread(thread_);
    thread_->start();
    quint16 port = 0;
    // Blocks until listen() has run on the server's thread, so port_ is final before the
    // constructor returns.
    QMetaObject::invokeMethod(
        worker_, [this, &port] { port = worker_->listen(); }, Qt::BlockingQueuedConnection);
    port_ = port;
}

HttpTestServer::~HttpTestServer() {
    // The sockets are deleted on the thread they belong to, before that thread stops. The Worker
    // itself is deleted only after wait() returns.
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->stop(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker_;
    delete thread_;
}

QString HttpTestServer::baseURL() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void HttpTestServer::setHandler(Handler handler) {
    QMutexLocker lock(&mutex_);
    handler_ = std::move(handler);
}

HttpTestServer::Handler HttpTestServer::handler() const {
    QMutexLocker lock(&mutex_);
    return handler_;
}

QList<HttpRequest> HttpTestServer::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

qsizetype HttpTestServer::requestCount() const {
    QMutexLocker lock(&mutex_);
    return requests_.size();
}

qsizetype HttpTestServer::connectionCount() const {
    QMutexLocker lock(&mutex_);
    return connections_;
}

void HttpTestServer::record(const HttpRequest& request) {
    QMutexLocker lock(&mutex_);
    requests_.append(request);
    arrived_.wakeAll();
}

void HttpTestServer::countConnection() {
    QMutexLocker lock(&mutex_);
    ++connections_;
}

qsizetype HttpTestServer::closedConnectionCount() const {
    QMutexLocker lock(&mutex_);
    return closedConnections_;
}

void HttpTestServer::countClosedConnection() {
    QMutexLocker lock(&mutex_);
    ++closedConnections_;
    arrived_.wakeAll();
}

bool HttpTestServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout) const {
    // The predicate runs under the mutex (see waitUntil), so it reads requests_ directly.
    return waitUntil([this, count] { return requests_.size() >= count; }, timeout);
}

bool HttpTestServer::waitForClosedConnections(qsizetype count, std::chrono::milliseconds timeout) const {
    return waitUntil([this, count] { return closedConnections_ >= count; }, timeout);
}

// `reached` is evaluated with the mutex held.
bool HttpTestServer::waitUntil(const std::function<bool()>& reached,
                               std::chrono::milliseconds timeout) const {
    const QDeadlineTimer deadline(timeout);
    QMutexLocker lock(&mutex_);
    while (!reached()) {
        if (deadline.hasExpired())
            return false;
        // Sleeps at most 10 ms per turn, so a 15 s timeout allows about 1500 turns of event
        // processing. Wake-ups from record() cut the sleep short.
        arrived_.wait(&mutex_, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 10)));
        // The client may be asynchronous and need this thread's event loop to send at all.
        lock.unlock();
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
        lock.relock();
    }
    return true;
}

} // namespace pinlet::test
