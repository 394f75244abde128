// The WebSocket server over real loopback sockets: what a client sees on the wire, what the
// delegate is told and on which thread, and how the server treats clients that break the rules,
// stall or stop reading. Every server here binds a free port, so the suite needs no lock.
#include "WebSocket/HandshakeRequest.h"
#include "WebSocket/WebSocketConnection.h"
#include "WebSocket/WebSocketDelegate.h"
#include "WebSocket/WebSocketServer.h"

#include "DescriptorDrought.h"
#include "LogProbe.h"
#include "WebSocketTestClient.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <vector>

#include <sys/resource.h>

using namespace pinlet;
using pinlet::test::WebSocketTestClient;

namespace {

// A single generous limit for every wait on the server's thread, so that slow machines do not fail
// tests that are only waiting.
constexpr int waitMs = 20'000;

// One record per delegate callback. message is filled only for receive and send, error only for
// disconnect, and thread records which thread made the call.
struct Event {
    enum class Type { connect, disconnect, receive, send };
    Type type;
    quint64 connectionId = 0;
    WebSocketMessage message;
    std::optional<QString> error;
    QThread* thread = nullptr;
};

// Records every callback, from the server's thread, for the test thread to read.
class RecordingDelegate : public WebSocketDelegate {
public:
    // Besides the event, a connect also keeps the connection and its handshake request, both
    // guarded by the mutex. connection(i) and request(i) are therefore indexed by the order in
    // which connections were announced.
    void webSocketDidConnect(WebSocketServer&, const std::shared_ptr<WebSocketConnection>& connection,
                             const HandshakeRequest& request) override {
        QMutexLocker lock(&mutex_);
        connections_.append(connection);
        requests_.append(request);
        events_.append({Event::Type::connect, connection->id(), {}, {}, QThread::currentThread()});
    }
    void webSocketDidDisconnect(WebSocketServer&, const std::shared_ptr<WebSocketConnection>& connection,
                                const std::optional<QString>& error) override {
        record({Event::Type::disconnect, connection->id(), {}, error, QThread::currentThread()});
    }
    void didReceiveMessage(WebSocketServer&, const std::shared_ptr<WebSocketConnection>& connection,
                           const WebSocketMessage& message) override {
        record({Event::Type::receive, connection->id(), message, {}, QThread::currentThread()});
    }
    void didSendMessage(WebSocketServer&, const std::shared_ptr<WebSocketConnection>& connection,
                        const WebSocketMessage& message) override {
        record({Event::Type::send, connection->id(), message, {}, QThread::currentThread()});
    }

    // Returns a copy taken under the lock, so the test thread can iterate it while the server's
    // thread keeps appending.
    QList<Event> events() const {
        QMutexLocker lock(&mutex_);
        return events_;
    }
    // Filters that copy, so the mutex is held only while the copy is taken.
    QList<Event> events(Event::Type type) const {
        QList<Event> matching;
        for (const Event& event : events()) {
            if (event.type == type)
                matching.append(event);
        }
        return matching;
    }
    qsizetype count(Event::Type type) const { return events(type).size(); }
    // QList::value returns a default-constructed value when the index is out of range. A null
    // pointer or an empty request therefore means "not announced yet", not a crash.
    std::shared_ptr<WebSocketConnection> connection(qsizetype index) const {
        QMutexLocker lock(&mutex_);
        return connections_.value(index);
    }
    HandshakeRequest request(qsizetype index) const {
        QMutexLocker lock(&mutex_);
        return requests_.value(index);
    }

private:
    void record(Event event) {
        QMutexLocker lock(&mutex_);
        events_.append(std::move(event));
    }

    // mutable so that the const readers can lock it.
    mutable QMutex mutex_;
    QList<Event> events_;
    QList<std::shared_ptr<WebSocketConnection>> connections_;
    QList<HandshakeRequest> requests_;
};

struct Fixture {
    // The delegate is declared before the server, so members are destroyed in reverse order and
    // the server goes first. While the server still exists, the delegate it calls is still alive.
    explicit Fixture(double pingSeconds = 0, const WebSocketServer::Limits& limits = {}) : server(limits) {
        server.setDelegate(&delegate);
        server.setPingInterval(pingSeconds);
    }
    // Port 0 lets the system pick a free port, and port() reads back the one actually bound. This
    // is why tests can run side by side.
    bool start() { return server.start(0); }
    quint16 port() const { return server.serverPort(); }

    RecordingDelegate delegate;
    WebSocketServer server;
};

// Opens a WebSocket and waits until the server has announced it.
bool openClient(Fixture& fixture, WebSocketTestClient& client, qsizetype expectedConnections) {
    const auto response = client.handshake(fixture.port());
    if (!response || response->status != 101)
        return false;
    return QTest::qWaitFor(
        [&] { return fixture.delegate.count(Event::Type::connect) >= expectedConnections; }, waitMs);
}

// What the server reports through connectionsRefused, read on the test's thread.
struct Refusals {
    // context lives on the test's thread, so a signal emitted from the server's thread runs the
    // lambda queued on the test's thread. reasons is only ever touched there, so it needs no
    // mutex, but it fills only while the test's event loop runs, as it does inside the QTRY
    // macros.
    explicit Refusals(WebSocketServer& server) {
        QObject::connect(&server, &WebSocketServer::connectionsRefused, &context,
                         [this](const QString& reason) { reasons << reason; });
    }
    QObject context;
    QStringList reasons;
};

// The bytes of the loopback connection between the two ports that the kernel holds: those sent
// and not yet taken by the receiver, as /proc lists the queues of each end.
qint64 kernelHeldBytes(quint16 serverPort, quint16 clientPort) {
    // If the table cannot be opened the function reports 0 held bytes. The caller then counts the
    // whole in-flight amount as queued by the server.
    QFile table(QStringLiteral("/proc/self/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    // Addresses in the table are hexadecimal "address:port" pairs. For example, a field ending in
    // ":2422" gives port 0x2422, which is 9250.
    const auto port = [](const QByteArray& address) {
        return address.mid(address.indexOf(':') + 1).toUShort(nullptr, 16);
    };
    qint64 held = 0;
    // mid(1) skips the column-header line.
    for (const QByteArray& line : table.readAll().split('\n').mid(1)) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The empty piece after the final newline, or any short line, has too few fields and is
        // skipped.
        if (fields.size() < 5)
            continue;
        const quint16 local = port(fields[1]);
        const quint16 remote = port(fields[2]);
        // Each end of the loopback connection has its own row with local and remote swapped, so
        // both directions are summed.
        if ((local == serverPort && remote == clientPort) || (local == clientPort && remote == serverPort)) {
            const QList<QByteArray> queues = fields[4].split(':');
            // Field 4 is "tx_queue:rx_queue" in hexadecimal, and both queues count as held by the
            // kernel.
            held += queues.value(0).toLongLong(nullptr, 16) + queues.value(1).toLongLong(nullptr, 16);
        }
    }
    return held;
}

} // namespace

class WebSocketServerTest : public QObject {
    Q_OBJECT
private slots:
    void upgradesAHandshakeOnAnyPath_data();
    void upgradesAHandshakeOnAnyPath();
    void refusesOtherRequestsAndEndsTheConnection_data();
    void refusesOtherRequestsAndEndsTheConnection();

    void reportsEventsInOrderOnItsOwnThread();
    void receivesMessagesHoweverTheClientFramesThem_data();
    void receivesMessagesHoweverTheClientFramesThem();
    void sendsUnmaskedFinalTextFrames();
    void pingsAndAnswersPings();
    void dropsAPeerThatStopsAnsweringPings();
    void closesWith1001AndEndsTheConnection_data();
    void closesWith1001AndEndsTheConnection();
    void closesAConnectionThatBreaksTheRulesAndNoOther_data();
    void closesAConnectionThatBreaksTheRulesAndNoOther();
    void dropsClientsThatNeverFinishTheirHandshake();
    void dropsAClientThatDoesNotRead();
    void dropsAPeerThatPingsAndDoesNotReadEarly();
    void failsToStartOnATakenPort();
    void ignoresSendsAfterTheConnectionEnded();
    void closesConnectionsBeyondTheCapAtOnce();
    void keepsItsCapBelowTheDescriptorLimit();
    void waitsForDescriptorsInsteadOfSpinning();
    void capsTheMemoryOfUnfinishedMessages();
};

void WebSocketServerTest::upgradesAHandshakeOnAnyPath_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("root") << QByteArray("/");
    QTest::newRow("deep path with query") << QByteArray("/a/b?c=d");
}

void WebSocketServerTest::upgradesAHandshakeOnAnyPath() {
    QFETCH(QByteArray, path);
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    const auto response = client.handshake(fixture.port(), {{"Origin", "https://example.org"}}, path);
    QVERIFY(response);
    QCOMPARE(response->statusLine, QByteArray("HTTP/1.1 101 Switching Protocols"));
    QCOMPARE(response->header("Connection"), QByteArray("Upgrade"));
    QCOMPARE(response->header("Upgrade"), QByteArray("websocket"));
    QCOMPARE(response->header("Sec-WebSocket-Accept"), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::connect), 1, waitMs);
    QCOMPARE(fixture.delegate.request(0).target, path);
    // The lookup uses a lower-case name, which shows the request handed to the delegate keeps
    // headers findable in any case.
    QCOMPARE(fixture.delegate.request(0).header("origin"), QByteArray("https://example.org"));
}

void WebSocketServerTest::refusesOtherRequestsAndEndsTheConnection_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");

    const QByteArray handshake = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n";
    // Every row gets a single status line and, only for the missing key and the unsupported
    // version, a body text.
    QTest::newRow("plain GET") << QByteArray("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                               << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    QTest::newRow("plain POST with a body") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello")
                                            << QByteArray("HTTP/1.1 404 Not Found") << QByteArray();
    QTest::newRow("PUT handshake") << QByteArray(handshake).replace("GET", "PUT")
                                   << QByteArray("HTTP/1.1 405 Method Not Allowed") << QByteArray();
    QTest::newRow("HTTP/1.0 handshake")
        << QByteArray(handshake).replace("HTTP/1.1", "HTTP/1.0")
        << QByteArray("HTTP/1.1 505 HTTP Version Not Supported") << QByteArray();
    QTest::newRow("no key") << QByteArray(handshake).replace(
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", "")
                            << QByteArray("HTTP/1.1 400 Bad Request")
                            << QByteArray("Websocket key is missing");
    QTest::newRow("version 8") << QByteArray(handshake).replace("Version: 13", "Version: 8")
                               << QByteArray("HTTP/1.1 501 Not Implemented")
                               << QByteArray("Websocket version not supported");
    QTest::newRow("not HTTP at all") << QByteArray("\x16\x03\x01\x00\x05hello\r\n\r\n")
                                     << QByteArray("HTTP/1.1 400 Bad Request") << QByteArray();
    // A 17 KiB header value goes over the 16 KiB limit on the head, so the server answers 431
    // instead of waiting for more.
    QTest::newRow("head over 16 KiB")
        << QByteArray("GET / HTTP/1.1\r\nX-Big: " + QByteArray(17 * 1024, 'x') + "\r\n\r\n")
        << QByteArray("HTTP/1.1 431 Request Header Fields Too Large") << QByteArray();
}

void WebSocketServerTest::refusesOtherRequestsAndEndsTheConnection() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    QVERIFY(client.connectToServer(fixture.port()));
    const auto response = client.request(request);
    QVERIFY(response);
    QCOMPARE(response->statusLine, statusLine);
    QCOMPARE(response->body, body);
    // After the refusal the server closes the connection by itself. Nothing follows the answer,
    // and the delegate hears of none of it.
    QVERIFY(client.waitForDisconnected());
    QVERIFY(client.pending().isEmpty());
    QCOMPARE(fixture.delegate.events().size(), 0);
}

void WebSocketServerTest::reportsEventsInOrderOnItsOwnThread() {
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    QVERIFY(openClient(fixture, client, 1));

    client.sendRaw(WebSocketTestClient::clientFrame(0x1, "from the client"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::receive), 1, waitMs);
    fixture.delegate.connection(0)->sendText("from the server");
    const auto frame = client.readFrame();
    QVERIFY(frame);
    QCOMPARE(frame->payload, QByteArray("from the server"));
    // A close frame whose payload is a two-byte status code, ending the connection cleanly.
    client.sendRaw(WebSocketTestClient::clientFrame(0x8, QByteArray("\x03\xe8", 2)));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::disconnect), 1, waitMs);

    const QList<Event> events = fixture.delegate.events();
    // The close frame is not reported as a received message, so exactly four events remain:
    // connect, receive, send and disconnect. The send event appears because sendText reports what
    // it wrote.
    QCOMPARE(events.size(), 4);
    QCOMPARE(events[0].type, Event::Type::connect);
    QCOMPARE(events[1].type, Event::Type::receive);
    QCOMPARE(events[1].message.kind, WebSocketMessage::Kind::text);
    QCOMPARE(events[1].message.payload, QByteArray("from the client"));
    QCOMPARE(events[2].type, Event::Type::send);
    QCOMPARE(events[2].message.payload, QByteArray("from the server"));
    QCOMPARE(events[3].type, Event::Type::disconnect);
    // A clean close from the client is reported with no error.
    QCOMPARE(events[3].error, std::nullopt);
    for (const Event& event : events) {
        QCOMPARE(event.connectionId, events[0].connectionId);
        QCOMPARE(event.thread, events[0].thread);
    }
    // Every callback comes from one thread, the server's own, and never from the thread that
    // called sendText.
    QVERIFY(events[0].thread != QThread::currentThread());
    QVERIFY(!fixture.delegate.connection(0)->isOpen());
}

void WebSocketServerTest::receivesMessagesHoweverTheClientFramesThem_data() {
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("payload");

    const int text = int(WebSocketMessage::Kind::text);
    // As the rows use it, clientFrame's third argument set to false leaves the frame unfinished,
    // so continuation frames follow, and the fourth set to false leaves it unmasked.
    QTest::newRow("masked") << WebSocketTestClient::clientFrame(0x1, "masked", true, true) << text
                            << QByteArray("masked");
    QTest::newRow("unmasked") << WebSocketTestClient::clientFrame(0x1, "unmasked", true, false) << text
                              << QByteArray("unmasked");
    // The payloads "frag", "men" and "ted" join into "fragmented". The ping between the fragments
    // is answered without breaking the message, and it is not delivered as a message.
    QTest::newRow("fragmented, a ping between")
        << WebSocketTestClient::clientFrame(0x1, "frag", false) + WebSocketTestClient::clientFrame(0x9, "p") +
               WebSocketTestClient::clientFrame(0x0, "men", false, false) +
               WebSocketTestClient::clientFrame(0x0, "ted")
        << text << QByteArray("fragmented");
    // 100,000 bytes is over 65,535, so the frame needs the 64-bit length form, while 300 bytes
    // fits the 16-bit form.
    const QByteArray large(100'000, 'L');
    QTest::newRow("64-bit length") << WebSocketTestClient::clientFrame(0x1, large) << text << large;
    QTest::newRow("16-bit length binary") << WebSocketTestClient::clientFrame(0x2, QByteArray(300, '\0'))
                                          << int(WebSocketMessage::Kind::binary) << QByteArray(300, '\0');
}

void WebSocketServerTest::receivesMessagesHoweverTheClientFramesThem() {
    QFETCH(QByteArray, frames);
    QFETCH(int, kind);
    QFETCH(QByteArray, payload);
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    QVERIFY(openClient(fixture, client, 1));
    // In small pieces, so that frame headers and payloads arrive split.
    for (qsizetype at = 0; at < frames.size(); at += 7000) {
        client.sendRaw(frames.mid(at, 7000));
        client.socket().flush();
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::receive), 1, waitMs);
    const Event event = fixture.delegate.events(Event::Type::receive).first();
    QCOMPARE(int(event.message.kind), kind);
    QCOMPARE(event.message.payload, payload);
    // A masked or unmasked frame, or a ping between fragments, must not cost the client its
    // connection.
    QVERIFY(client.isConnected());
}

void WebSocketServerTest::sendsUnmaskedFinalTextFrames() {
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    QVERIFY(openClient(fixture, client, 1));
    // The three lengths exercise each length form in turn: 7-bit, 16-bit and 64-bit.
    for (const qsizetype length : {qsizetype(5), qsizetype(200), qsizetype(70'000)}) {
        const QByteArray text(length, 't');
        fixture.delegate.connection(0)->sendText(text);
        const auto frame = client.readFrame();
        QVERIFY(frame);
        QVERIFY(frame->fin);
        QVERIFY(!frame->masked);
        QCOMPARE(frame->opcode, std::uint8_t(0x1));
        QCOMPARE(frame->payload, text);
    }
}

void WebSocketServerTest::pingsAndAnswersPings() {
    // A ping every 0.1 s, so the first frame the client reads is the server's ping. That ping is
    // also reported to the delegate as a send of kind ping.
    Fixture fixture(0.1);
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    QVERIFY(openClient(fixture, client, 1));

    auto ping = client.readFrame();
    QVERIFY(ping);
    QCOMPARE(ping->opcode, std::uint8_t(0x9));
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.delegate.events(Event::Type::send).isEmpty(), waitMs);
    QCOMPARE(fixture.delegate.events(Event::Type::send).first().message.kind, WebSocketMessage::Kind::ping);

    client.sendRaw(WebSocketTestClient::clientFrame(0x9, "echo me"));
    // More timed pings can arrive before the pong, so they are skipped. The pong must echo the
    // ping's payload unchanged.
    const auto pong = client.readFrameSkippingPings();
    QVERIFY(pong);
    QCOMPARE(pong->opcode, std::uint8_t(0xA));
    QCOMPARE(pong->payload, QByteArray("echo me"));
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::any_of(fixture.delegate.events(Event::Type::send),
                                                 [](const Event& event) {
                                                     return event.message.kind ==
                                                            WebSocketMessage::Kind::pong;
                                                 }),
                             waitMs);
    // Pings from the client are answered but never handed to the delegate as messages.
    QCOMPARE(fixture.delegate.count(Event::Type::receive), 0);
}

void WebSocketServerTest::dropsAPeerThatStopsAnsweringPings() {
    WebSocketServer::Limits limits;
    // With pings every 0.05 s and a limit of two unanswered pings, a client that reads but never
    // answers sees exactly two pings and then a close with code 1001. Its disconnect carries an
    // error.
    limits.maxUnansweredPings = 2;
    Fixture fixture(0.05, limits);
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    QVERIFY(openClient(fixture, client, 1));

    int pings = 0;
    const auto frame = client.readFrameSkippingPings(&pings);
    QVERIFY(frame);
    QCOMPARE(frame->closeCode(), std::uint16_t(1001));
    QCOMPARE(pings, 2);
    QVERIFY(client.waitForDisconnected());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::disconnect), 1, waitMs);
    QVERIFY(fixture.delegate.events(Event::Type::disconnect).first().error.has_value());
}

void WebSocketServerTest::closesWith1001AndEndsTheConnection_data() {
    QTest::addColumn<bool>("clientCloses");
    QTest::newRow("answering the client's close") << true;
    QTest::newRow("closing from the server's side") << false;
}

void WebSocketServerTest::closesWith1001AndEndsTheConnection() {
    QFETCH(bool, clientCloses);
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient client;
    QVERIFY(openClient(fixture, client, 1));
    // The client's close carries the code 1000 and a reason, and the server does not echo them.
    if (clientCloses)
        client.sendRaw(WebSocketTestClient::clientFrame(0x8, QByteArray("\x03\xe8", 2) + "done"));
    else
        fixture.delegate.connection(0)->close();
    const auto close = client.readFrame();
    QVERIFY(close);
    QCOMPARE(close->opcode, std::uint8_t(0x8));
    // Both ways of closing yield the same close frame.
    QCOMPARE(close->payload, QByteArray("\x03\xe9", 2)); // 1001, no reason
    // The server ends the TCP connection itself, without waiting for a reply.
    QVERIFY(client.waitForDisconnected());
    QVERIFY(client.pending().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::disconnect), 1, waitMs);
    QVERIFY(!fixture.delegate.connection(0)->isOpen());
}

void WebSocketServerTest::closesAConnectionThatBreaksTheRulesAndNoOther_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("closeCode");
    // Invalid UTF-8 in a text frame is closed with 1007. The size rows go 1 byte past 10,485,760
    // (10 MiB), in one frame or as 6,000,000 + 6,000,000 bytes of fragments, each under the limit
    // alone. Both cases close with 1009.
    QTest::newRow("invalid UTF-8") << WebSocketTestClient::clientFrame(0x1, "code \xff\xfe") << 1007;
    QTest::newRow("10,485,761 bytes in one frame")
        << WebSocketTestClient::clientFrame(0x2, QByteArray(10'485'761, 'z')) << 1009;
    QTest::newRow("fragments beyond 10,485,760 bytes")
        << WebSocketTestClient::clientFrame(0x2, QByteArray(6'000'000, 'z'), false) +
               WebSocketTestClient::clientFrame(0x0, QByteArray(6'000'000, 'z'))
        << 1009;
    QTest::newRow("reserved bits") << QByteArray("\xF1\x80\x00\x00\x00\x00", 6) << 1002;
    QTest::newRow("unknown opcode") << WebSocketTestClient::clientFrame(0x5, "?") << 1002;
    // A control frame may carry at most 125 bytes, so a 200-byte ping is a protocol error, 1002,
    // like the reserved bits and the unknown opcode.
    QTest::newRow("ping of 200 bytes") << WebSocketTestClient::clientFrame(0x9, QByteArray(200, 'p')) << 1002;
}

void WebSocketServerTest::closesAConnectionThatBreaksTheRulesAndNoOther() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, closeCode);
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient good;
    QVERIFY(openClient(fixture, good, 1));
    WebSocketTestClient bad;
    // bad is announced second, so it is connection(1).
    QVERIFY(openClient(fixture, bad, 2));

    bad.sendRaw(bytes);
    const auto close = bad.readFrame();
    QVERIFY(close);
    QCOMPARE(close->opcode, std::uint8_t(0x8));
    QCOMPARE(int(close->closeCode()), closeCode);
    QVERIFY(bad.waitForDisconnected());
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::disconnect), 1, waitMs);
    QCOMPARE(fixture.delegate.events(Event::Type::disconnect).first().connectionId,
             fixture.delegate.connection(1)->id());
    // Nothing of the offending data reaches the delegate, not even the parts that were valid.
    QCOMPARE(fixture.delegate.count(Event::Type::receive), 0);

    // The other connection keeps working both ways after its neighbour was closed.
    good.sendRaw(WebSocketTestClient::clientFrame(0x1, "still here"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::receive), 1, waitMs);
    fixture.delegate.connection(0)->sendText("so am I");
    const auto reply = good.readFrame();
    QVERIFY(reply);
    QCOMPARE(reply->payload, QByteArray("so am I"));
}

void WebSocketServerTest::dropsClientsThatNeverFinishTheirHandshake() {
    WebSocketServer::Limits limits;
    // 300 ms for the whole head. silent never sends anything and halfway stops before the empty
    // line, and both are dropped without an answer.
    limits.handshakeTimeoutMs = 300;
    Fixture fixture(0, limits);
    QVERIFY(fixture.start());

    WebSocketTestClient silent;
    QVERIFY(silent.connectToServer(fixture.port()));
    WebSocketTestClient halfway;
    QVERIFY(halfway.connectToServer(fixture.port()));
    halfway.sendRaw("GET / HTTP/1.1\r\nUpgrade: websocket\r\n");

    // Meanwhile, others are served.
    WebSocketTestClient prompt;
    // prompt connects while the other two are still waiting and is served at once, so one slow
    // handshake does not hold up the rest.
    QVERIFY(openClient(fixture, prompt, 1));

    QVERIFY(silent.waitForDisconnected());
    QVERIFY(halfway.waitForDisconnected());
    QVERIFY(halfway.pending().isEmpty());
    fixture.delegate.connection(0)->sendText("served");
    const auto frame = prompt.readFrame();
    QVERIFY(frame);
    QCOMPARE(frame->payload, QByteArray("served"));
    // A connection dropped during its handshake was never announced, so the delegate gets no
    // disconnect for it either.
    QCOMPARE(fixture.delegate.count(Event::Type::connect), 1);
    QCOMPARE(fixture.delegate.count(Event::Type::disconnect), 0);
}

void WebSocketServerTest::dropsAClientThatDoesNotRead() {
    WebSocketServer::Limits limits;
    // 256 KiB of queued writes per connection, with 64 KiB per sendText. The loop's 1000 sends,
    // about 64 MB, are only a bound in case the limit were never reached.
    limits.maxPendingWriteBytes = 256 * 1024;
    Fixture fixture(0, limits);
    QVERIFY(fixture.start());
    WebSocketTestClient reader;
    QVERIFY(openClient(fixture, reader, 1));
    WebSocketTestClient stalled;
    QVERIFY(openClient(fixture, stalled, 2));
    // Stop reading: the kernel buffers fill, then the server's own queue grows past its limit.
    stalled.socket().setReadBufferSize(1);

    const QByteArray chunk(64 * 1024, 'c');
    const auto connection = fixture.delegate.connection(1);
    // The loop stops sending as soon as the drop is reported.
    for (int i = 0; i < 1000 && !fixture.delegate.count(Event::Type::disconnect); ++i) {
        connection->sendText(chunk);
        // A 1 ms pause every 50 chunks (3.2 MiB) lets the test thread's event loop run between
        // bursts.
        if (i % 50 == 49)
            QTest::qWait(1);
    }
    // Only the stalled connection is dropped, and its disconnect carries an error. The reading
    // client still gets its frame.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::disconnect), 1, waitMs);
    const Event gone = fixture.delegate.events(Event::Type::disconnect).first();
    QCOMPARE(gone.connectionId, connection->id());
    QVERIFY(gone.error.has_value());

    fixture.delegate.connection(0)->sendText("unaffected");
    const auto frame = reader.readFrame();
    QVERIFY(frame);
    QCOMPARE(frame->payload, QByteArray("unaffected"));
}

// All the server sends a peer that pings and never reads are pongs of 127 bytes. Once the kernel's
// buffers for the connection are full, the server keeps no more than its small default limit
// queued for the peer, drops it, and says so once.
void WebSocketServerTest::dropsAPeerThatPingsAndDoesNotReadEarly() {
    const test::LogProbe logs;
    Fixture fixture;
    QVERIFY(fixture.start());
    WebSocketTestClient reader;
    QVERIFY(openClient(fixture, reader, 1));
    WebSocketTestClient pinger;
    QVERIFY(openClient(fixture, pinger, 2));
    // With a one-byte read buffer, the socket stops taking data from the kernel, so the kernel's
    // buffers for this connection fill up.
    pinger.socket().setReadBufferSize(1);
    const quint64 pingerId = fixture.delegate.connection(1)->id();
    // Counts the send events for the pinger, which are its pongs. The drop is seen as the first
    // disconnect, since only the pinger is expected to go.
    const auto pongs = [&] {
        const auto sent = fixture.delegate.events(Event::Type::send);
        return std::ranges::count_if(sent,
                                     [&](const Event& event) { return event.connectionId == pingerId; });
    };
    const auto dropped = [&] { return fixture.delegate.count(Event::Type::disconnect) > 0; };

    // A 125-byte pong goes out unmasked with a two-byte header, 127 bytes in all. 1024 pings per
    // round therefore ask for 130,048 bytes of pongs.
    constexpr qint64 pongBytes = 127;
    constexpr int pingsAtOnce = 1024;
    // What the server sends on its own is short, so the default keeps little for a peer.
    constexpr qint64 limit = 64 * 1024;
    const QByteArray pings =
        WebSocketTestClient::clientFrame(0x9, QByteArray(125, 'p')).repeated(pingsAtOnce);
    qint64 pinged = 0;
    while (!dropped()) {
        // Gives up once 64 MiB of pongs have been asked for, about 528,000 pings, so a server that
        // never drops the peer fails the test rather than hanging it.
        QVERIFY2(pinged * pongBytes < 64 * 1024 * 1024, "A peer that does not read was never dropped");
        pinger.sendRaw(pings);
        pinged += pingsAtOnce;
        // Each round waits until every ping has been answered or the peer has been dropped, so the
        // counts below describe a settled state.
        QVERIFY(QTest::qWaitFor([&] { return pongs() == pinged || dropped(); }, waitMs));
        if (dropped())
            break;
        // Bytes still queued inside the server are what it has reported sending, minus what the
        // client's socket has read, minus what the kernel holds in both directions.
        const qint64 queued = pinged * pongBytes - pinger.socket().bytesAvailable() -
                              kernelHeldBytes(fixture.port(), pinger.socket().localPort());
        // One pong more than the limit is allowed. This covers the pong that takes the queue past
        // 64 KiB before the drop happens.
        QVERIFY2(queued <= limit + pongBytes,
                 qPrintable(QStringLiteral("%1 bytes queued after %2 pings").arg(queued).arg(pinged)));
    }
    const Event gone = fixture.delegate.events(Event::Type::disconnect).first();
    QCOMPARE(gone.connectionId, pingerId);
    QCOMPARE(gone.error, QStringLiteral("The peer does not read what is sent to it"));
    // The write error is logged exactly once, naming 65536, the same 64 KiB as the limit.
    QCOMPARE(logs.lines(QStringLiteral("webSocketSession.write.error: ")),
             QStringList{"Error: webSocketSession.write.error: Connection closed - the peer left more than "
                         "65536 bytes unread"});

    fixture.delegate.connection(0)->sendText("unaffected");
    const auto frame = reader.readFrame();
    QVERIFY(frame);
    QCOMPARE(frame->payload, QByteArray("unaffected"));
}

void WebSocketServerTest::failsToStartOnATakenPort() {
    QTcpServer squatter;
    // The test's own server holds a localhost port, so starting on that port must fail. The
    // failure leaves the server not listening and explains itself in errorString().
    QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
    Fixture fixture;
    QVERIFY(!fixture.server.start(squatter.serverPort()));
    QVERIFY(!fixture.server.isListening());
    QVERIFY(!fixture.server.errorString().isEmpty());
}

void WebSocketServerTest::ignoresSendsAfterTheConnectionEnded() {
    Fixture fixture;
    QVERIFY(fixture.start());
    {
        WebSocketTestClient client;
        QVERIFY(openClient(fixture, client, 1));
        // abort drops the connection without a close frame. Leaving the block then destroys the
        // client.
        client.socket().abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::disconnect), 1, waitMs);
    const auto connection = fixture.delegate.connection(0);
    QVERIFY(!connection->isOpen());
    // Both calls come after the connection ended. Neither is reported as a send, and the
    // disconnect, caused by the abort, carries an error.
    connection->sendText("nobody listens");
    connection->close();
    QVERIFY(fixture.delegate.events(Event::Type::disconnect).first().error.has_value());
    QCOMPARE(fixture.delegate.count(Event::Type::send), 0);
}

void WebSocketServerTest::closesConnectionsBeyondTheCapAtOnce() {
    WebSocketServer::Limits limits;
    // A cap of eight connections, all opened first. The three clients after them are closed as
    // soon as accepted, without an answer, and the whole burst produces one report that names the
    // cap.
    limits.maxConnections = 8;
    Fixture fixture(0, limits);
    Refusals refusals(fixture.server);
    QVERIFY(fixture.start());
    std::vector<std::unique_ptr<WebSocketTestClient>> open;
    for (int i = 1; i <= 8; ++i) {
        open.push_back(std::make_unique<WebSocketTestClient>());
        QVERIFY(openClient(fixture, *open.back(), i));
    }

    // Beyond the cap: closed as soon as accepted, without an answer, and reported once.
    for (int i = 0; i < 3; ++i) {
        WebSocketTestClient refused;
        QVERIFY(refused.connectToServer(fixture.port()));
        refused.sendRaw("GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n");
        QVERIFY(refused.waitForDisconnected());
        QVERIFY(refused.pending().isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(refusals.reasons.size(), 1, waitMs);
    QVERIFY2(refusals.reasons.first().contains(QStringLiteral("8 connections")),
             qPrintable(refusals.reasons.first()));

    // The connections already open are served as before.
    for (int i = 0; i < 8; ++i) {
        fixture.delegate.connection(i)->sendText("still served");
        const auto frame = open[std::size_t(i)]->readFrame();
        QVERIFY(frame);
        QCOMPARE(frame->payload, QByteArray("still served"));
    }

    // Once most have gone, new ones are taken again; filling up once more is a new report.
    open.resize(3);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::disconnect), 5, waitMs);
    for (int i = 9; i <= 13; ++i) {
        open.push_back(std::make_unique<WebSocketTestClient>());
        QVERIFY(openClient(fixture, *open.back(), i));
    }
    WebSocketTestClient refused;
    QVERIFY(refused.connectToServer(fixture.port()));
    // This client sends nothing at all and is still closed, so the cap is applied on accept and
    // not after a request. Filling up again counts as a new report.
    QVERIFY(refused.waitForDisconnected());
    QTRY_COMPARE_WITH_TIMEOUT(refusals.reasons.size(), 2, waitMs);
}

// However high the cap, the server leaves the rest of the process its reserve of descriptors.
void WebSocketServerTest::keepsItsCapBelowTheDescriptorLimit() {
    rlimit descriptors{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    // The test needs a finite descriptor limit to aim below, so it is skipped when there is none
    // or the limit is over a million.
    if (descriptors.rlim_cur == RLIM_INFINITY || descriptors.rlim_cur > 1'000'000)
        QSKIP("No descriptor limit to stay below");
    WebSocketServer::Limits limits;
    limits.maxConnections = 1'000'000;
    // The reserve is set to the limit minus 3. For example, with a limit of 1024 the reserve is
    // 1021. As the test expects, three clients are accepted and the fourth is refused, even though
    // maxConnections allows a million.
    limits.reservedDescriptors = int(descriptors.rlim_cur) - 3;
    Fixture fixture(0, limits);
    Refusals refusals(fixture.server);
    QVERIFY(fixture.start());
    std::vector<std::unique_ptr<WebSocketTestClient>> open;
    for (int i = 1; i <= 3; ++i) {
        open.push_back(std::make_unique<WebSocketTestClient>());
        QVERIFY(openClient(fixture, *open.back(), i));
    }
    WebSocketTestClient refused;
    QVERIFY(refused.connectToServer(fixture.port()));
    QVERIFY(refused.waitForDisconnected());
    QTRY_COMPARE_WITH_TIMEOUT(refusals.reasons.size(), 1, waitMs);
}

// QTcpServer retries an accept that fails for want of descriptors at once and forever. The
// server must rather leave the connection queued, say so once, and take it when descriptors are
// back.
void WebSocketServerTest::waitsForDescriptorsInsteadOfSpinning() {
    WebSocketServer::Limits limits;
    limits.acceptRetryMs = 100;
    Fixture fixture(0, limits);
    Refusals refusals(fixture.server);
    QVERIFY(fixture.start());

    WebSocketTestClient waiting;
    {
        test::DescriptorDrought drought(1);               // the client's own socket
        QVERIFY(waiting.connectToServer(fixture.port())); // the kernel queues it for the server
        waiting.sendRaw("GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: " +
                        WebSocketTestClient::sampleKey + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(refusals.reasons.size(), 1, waitMs);
        QVERIFY2(refusals.reasons.first().startsWith(QStringLiteral("Cannot accept connections")),
                 qPrintable(refusals.reasons.first()));

        // A busy loop would wake the server's thread thousands of times between two retries; a
        // retry every 100 ms wakes it about once each. Counted against a clock of the test's own
        // that ticks as often as the server retries.
        QThread* serverThread = fixture.server.findChild<QThread*>();
        QVERIFY(serverThread && serverThread->eventDispatcher());
        // The functor is connected without a context object, so it runs on the server's thread
        // while the test thread reads the count; hence the atomic.
        std::atomic<int> wakeUps = 0;
        const auto counting =
            QObject::connect(serverThread->eventDispatcher(), &QAbstractEventDispatcher::aboutToBlock,
                             [&wakeUps] { ++wakeUps; });
        int ticks = 0;
        QTimer clock;
        clock.setInterval(limits.acceptRetryMs);
        QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, waitMs);
        QObject::disconnect(counting);
        // Allows fewer than 50 wake-ups per retry interval. For example, over 10 ticks fewer than
        // 500 must occur, far below what a busy loop would produce.
        QVERIFY2(wakeUps < 50 * ticks,
                 qPrintable(QStringLiteral("%1 wake-ups in %2 retry intervals").arg(wakeUps).arg(ticks)));
        // The client is neither accepted nor closed while descriptors are short. It stays queued,
        // and the delegate hears of nothing.
        QVERIFY(waiting.isConnected());
        QCOMPARE(fixture.delegate.count(Event::Type::connect), 0);
    }

    // Once the block ends, the descriptors are back. An empty request sends nothing more and reads
    // the 101 that answers the head sent earlier. The shortage was reported only once.
    const auto response = waiting.request({});
    QVERIFY(response);
    QCOMPARE(response->status, 101);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::connect), 1, waitMs);
    QCOMPARE(refusals.reasons.size(), 1);
}

void WebSocketServerTest::capsTheMemoryOfUnfinishedMessages() {
    WebSocketServer::Limits limits;
    // Messages may be up to 256 KiB each, and unfinished messages of all connections together may
    // hold 1 MiB. Eight holders of 200 KiB each would need 1600 KiB.
    limits.maxMessageBytes = 256 * 1024;
    limits.maxBufferedMessageBytes = 1024 * 1024;
    Fixture fixture(0, limits);
    QVERIFY(fixture.start());
    WebSocketTestClient small;
    QVERIFY(openClient(fixture, small, 1));

    // Each sends the first 200 KiB of a message and holds still. The ping behind the fragment is
    // answered once the server has read the fragment, unless the server closed the connection
    // first: either way the server is done with that client before the next one sends.
    constexpr int holders = 8;
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
    std::vector<bool> closedAtOnce;
    for (int i = 0; i < holders; ++i) {
        clients.push_back(std::make_unique<WebSocketTestClient>());
        WebSocketTestClient& client = *clients.back();
        QVERIFY(openClient(fixture, client, i + 2));
        // The binary fragment is left unfinished. The ping behind it is answered with a pong,
        // unless the server closed this connection with 1013 instead.
        client.sendRaw(WebSocketTestClient::clientFrame(0x2, QByteArray(200 * 1024, char('a' + i)), false) +
                       WebSocketTestClient::clientFrame(0x9, "sync"));
        const auto answer = client.readFrame();
        QVERIFY(answer);
        QVERIFY(answer->opcode == 0xA || answer->opcode == 0x8);
        if (answer->opcode == 0x8)
            QCOMPARE(answer->closeCode(), std::uint16_t(1013));
        closedAtOnce.push_back(answer->opcode == 0x8);
    }

    // The ones holding the most were closed with 1013 until the rest fit the budget. A message
    // the server sends each of the others now comes after the close frame, when a later client's
    // fragment had it closed, and alone otherwise: a closing connection sends nothing more.
    int closed = 0;
    std::vector<WebSocketTestClient*> holding;
    for (int i = 0; i < holders; ++i) {
        if (closedAtOnce[std::size_t(i)]) {
            ++closed;
            continue;
        }
        // connection(0) is the small client, so holder i is connection(i + 1).
        fixture.delegate.connection(i + 1)->sendText("after");
        const auto frame = clients[std::size_t(i)]->readFrame();
        QVERIFY(frame);
        if (frame->opcode == 0x8) {
            QCOMPARE(frame->closeCode(), std::uint16_t(1013));
            ++closed;
        } else {
            QCOMPARE(frame->opcode, std::uint8_t(0x1));
            QCOMPARE(frame->payload, QByteArray("after"));
            holding.push_back(clients[std::size_t(i)].get());
        }
    }
    // At least four of the eight must have been closed, so at most 4 × 200 KiB stays held.
    QVERIFY2(closed >= holders - 4, qPrintable(QString::number(closed)));
    QVERIFY(!holding.empty());

    // A small message still gets through, and so does the end of a message that was kept.
    small.sendRaw(WebSocketTestClient::clientFrame(0x1, "small"));
    // 200 KiB plus this final 10 KiB makes a 210 KiB message, under the 256 KiB limit. That is the
    // size checked among the two messages received.
    holding.front()->sendRaw(WebSocketTestClient::clientFrame(0x0, QByteArray(10 * 1024, 'z')));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.delegate.count(Event::Type::receive), 2, waitMs);
    const auto received = fixture.delegate.events(Event::Type::receive);
    QVERIFY(std::any_of(received.begin(), received.end(),
                        [](const Event& event) { return event.message.payload == "small"; }));
    QVERIFY(std::any_of(received.begin(), received.end(),
                        [](const Event& event) { return event.message.payload.size() == 210 * 1024; }));
}

// The core application gives the event loop that the sockets, queued signals and QTRY waits run
// on.
QTEST_GUILESS_MAIN(WebSocketServerTest)
#include "tst_websocketserver.moc"
