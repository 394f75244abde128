#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <chrono>
#include <functional>
#include <utility>

class QThread;

namespace pinlet::test {

// One request as the server received it.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                                // path and query, as sent
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order received, names as sent
    QByteArray body;

    // The first value of header `name` (compared case-insensitively); empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// What the server does with a request. The default is a 200 answer with an empty body.
struct HttpResponse {
    enum class Mode {
        answer,      // status line, headers, Content-Length, body; then the connection is closed
        raw,         // exactly `body` on the wire, then the connection is closed
        neverAnswer, // `body` (nothing, unless given) and then nothing more; the connection stays
                     // open until the client gives up
        trickle,     // status line and headers announcing a huge body, then one byte of `body`
                     // (cycled; a blank when empty) every `interval`, until the client hangs up
    };

    Mode mode = Mode::answer;
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers; // Content-Length is added unless given
    QByteArray body;
    std::chrono::milliseconds interval{100};

    // An answer with "Content-Type: application/json".
    static HttpResponse json(int status, QByteArray body);
    // An answer with the given headers only.
    static HttpResponse plain(int status, QByteArray body);
    static HttpResponse raw(QByteArray bytes);
    // `opening` is all that is ever sent: a proxy's "200 Connection established" for a tunnel
    // that leads nowhere, say.
    static HttpResponse neverAnswer(QByteArray opening = {});
    static HttpResponse trickle(std::chrono::milliseconds interval, QByteArray bytes = " ");
};

// A small HTTP/1.1 server on 127.0.0.1 for tests, standing in for a web service. It listens on
// an ephemeral port from construction until destruction and runs on its own thread, so a test
// may call a blocking client directly, or an asynchronous one from its own event loop.
//
// Each connection carries one request with a Content-Length body (no chunked bodies; "Expect:
// 100-continue" is honoured); the answer closes the connection. Every request is recorded
// before the handler runs. The handler runs on the server's thread: capture by value, or guard
// what it shares with the test.
//
//     HttpTestServer server;
//     server.setHandler([](const HttpRequest&) { return HttpResponse::json(200, R"({"ok":1})"); });
//     post(server.baseURL() + "/path", ...);
//     QVERIFY(server.waitForRequests(1));
//     QCOMPARE(server.requests().first().body, ...);
//
// All members may be called from any thread.
class HttpTestServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool isListening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>", without a trailing slash.
    QString baseURL() const;

    void setHandler(Handler handler);

    QList<HttpRequest> requests() const;
    qsizetype requestCount() const;
    // Connections accepted so far, whether or not they completed a request.
    qsizetype connectionCount() const;
    // Connections that have ended so far, closed by either side. One held open by neverAnswer
    // ends only when the client hangs up.
    qsizetype closedConnectionCount() const;

    // Waits until at least `count` requests have arrived; keeps the calling thread's event loop
    // running meanwhile. False on time-out.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    // The same for closedConnectionCount().
    bool waitForClosedConnections(qsizetype count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

private:
    class Worker;
    friend class Worker;

    void record(const HttpRequest& request);
    void countConnection();
    void countClosedConnection();
    Handler handler() const;
    bool waitUntil(const std::function<bool()>& reached, std::chrono::milliseconds timeout) const;

    mutable QMutex mutex_;
    mutable QWaitCondition arrived_;
    QList<HttpRequest> requests_;
    qsizetype connections_ = 0;
    qsizetype closedConnections_ = 0;
    Handler handler_;

    QThread* thread_ = nullptr;
    Worker* worker_ = nullptr;
    quint16 port_ = 0;
};

} // namespace pinlet::test
