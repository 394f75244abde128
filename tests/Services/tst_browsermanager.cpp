// BrowserManager on the real endpoint (127.0.0.1:9234) with real loopback clients: who is
// accepted, what each connection receives and when, the summary, the log lines, and starting
// the server again or on a taken port.
#include "Foundation/Settings.h"
#include "LogProbe.h"
#include "Services/BrowserManager.h"
#include "WebSocket/HandshakeRequest.h"
#include "WebSocket/WebSocketConnection.h"

#include "Messages/MessageManager.h"

#include "ChatDatabaseFixture.h"
#include "TemporaryHome.h"
#include "WebSocketTestClient.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace pinlet;
using pinlet::test::WebSocketTestClient;

namespace {

// Upper bound for each single wait on loopback traffic; every wait returns as soon as its
// condition holds, so the bound only matters when something is late or missing.
constexpr int waitMs = 20'000;
// The one Origin the server accepts; the refusal rows show the comparison is exact, with no case
// folding and no trimming.
const QByteArray extensionOrigin = "chrome-extension://ncgckpgimoclakgkmdfoopgibdocgjge";
// Default User-Agent for accepted clients; the summaries and log lines below expect the name the
// detector gives it.
const QByteArray chromeAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/156.0.0.0 Safari/537.36";
// The first text frame each accepted connection receives; tests compare it byte for byte, so the
// key order and spacing of the server's JSON matter.
const QByteArray appReady = R"({"event":"app.ready","data":[]})";

// Finds no code in any text, so the MessageManager built in init never yields pairs of its own and
// the tests hand pairs to the manager directly.
class NoCodeParser : public OTPParserProtocol {
public:
    std::optional<ParsedOTP> parseMessage(std::string_view) override { return std::nullopt; }
};

// Takes whatever follows "code: " as the code.
class CodeParser : public OTPParserProtocol {
public:
    // Takes the text from the first "code: " to the end; for "Your code: 900001" the marker is
    // found at 5, and 5 + 6 (the length of "code: ") is where "900001" starts. Text without the
    // marker gives no pair.
    std::optional<ParsedOTP> parseMessage(std::string_view message) override {
        const auto at = message.find("code: ");
        if (at == std::string_view::npos)
            return std::nullopt;
        return ParsedOTP{std::string("service"), std::string(message.substr(at + 6))};
    }
};

// One background sync of the monitor, waited for.
bool sync(MessageManager& monitor) {
    // The spy is attached before the sync starts so the finished signal is counted even when it
    // comes quickly; false means no finish within waitMs.
    QSignalSpy finished(&monitor, &MessageManager::syncFinished);
    monitor.syncMessages();
    return finished.wait(waitMs);
}

// Each call draws a fresh id, so two pairs built from the same code and guid still compare
// unequal, which the newest-code checks rely on.
MessagePair makePair(const std::string& code, const std::string& guid = "guid-1") {
    Message message{makeUUID(), guid, "Your code is " + code, "+15550100", std::nullopt, false, false};
    return {message, ParsedOTP{"service", code}};
}

// Exact text of a push; "444444" gives {"event":"code.received","data":{"code":"444444"}}. Nothing
// is escaped, so it suits only codes without quotes or backslashes.
QByteArray codeReceived(const QByteArray& code) {
    return R"({"event":"code.received","data":{"code":")" + code + R"("}})";
}

// Shared by every test; init marks it, so later queries see only lines written since the mark. As
// the tests use them, count() matches a whole message while lines() matches a prefix and returns
// whole lines with their level.
test::LogProbe logs;

// Data frames only: pings may come at any time and carry nothing for these tests.
std::optional<QByteArray> nextText(WebSocketTestClient& client) {
    // Gives nothing for a timeout, a close or any other non-text frame (opcode 0x1 is text), so a
    // comparison with the expected text then fails.
    const auto frame = client.readFrameSkippingPings();
    if (!frame || frame->opcode != 0x1)
        return std::nullopt;
    return frame->payload;
}

} // namespace

// Each test builds its own BrowserManager as a local on the fixed default port, so every server is
// gone before the next test binds the same port.
class BrowserManagerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void acceptsTheExtensionAndGreetsIt();
    void refusesEveryOtherOrigin_data();
    void refusesEveryOtherOrigin();
    void answersRequestsThatAreNoHandshake_data();
    void answersRequestsThatAreNoHandshake();
    void detectsTheBrowserName_data();
    void detectsTheBrowserName();
    void summarisesTheConnectedBrowsers();

    void pushesOnlyANewNewestCode();
    void pushesEveryCodeFoundAfterTheFirstCompletedSync_data();
    void pushesEveryCodeFoundAfterTheFirstCompletedSync();
    void pushesToEveryAcceptedConnection();
    void pushesNothingAutomaticallyWhenTheSettingIsOff_data();
    void pushesNothingAutomaticallyWhenTheSettingIsOff();
    void onlyLogsAPushWithoutConnections();
    void logsAndDropsAMessageThatCannotBeEncoded();
    void forgetsAConnectionDroppedForBreakingTheRules();

    void keepsTheEndpointOnASecondStart();
    void survivesATakenPortAndStartsLater();
    void servesTwoHundredConnectionsAtOnce();
    void keepsServingTheConnectedThroughAFlood();

private:
    // A client accepted by `manager`, past its "app.ready".
    std::unique_ptr<WebSocketTestClient> acceptedClient(BrowserManager& manager,
                                                        const QByteArray& userAgent = chromeAgent);

    // A new temporary home for each test, so settings and the message database live in a fresh
    // directory; init creates it before the MessageManager and cleanup destroys them in reverse
    // order.
    std::unique_ptr<test::TemporaryHome> home_;
    std::unique_ptr<MessageManager> messages_;
};

void BrowserManagerTest::init() {
    home_ = std::make_unique<test::TemporaryHome>();
    messages_ = std::make_unique<MessageManager>(std::make_unique<NoCodeParser>());
    // From here on, log queries in the test see only lines written by this test.
    logs.mark();
}

void BrowserManagerTest::cleanup() {
    messages_.reset();
    home_.reset();
}

// Returns null on any failed step so the caller's QVERIFY fails: no 101, a first text other than
// the greeting, or no extra connection listed in time. Reading the greeting does not by itself
// show the manager has listed the connection, hence the wait on the count taken beforehand.
std::unique_ptr<WebSocketTestClient> BrowserManagerTest::acceptedClient(BrowserManager& manager,
                                                                        const QByteArray& userAgent) {
    auto client = std::make_unique<WebSocketTestClient>();
    const qsizetype before = manager.connectedWebSockets().size();
    const auto response = client->handshake(BrowserManager::defaultPort,
                                            {{"Origin", extensionOrigin}, {"User-Agent", userAgent}});
    if (!response || response->status != 101 || nextText(*client) != appReady)
        return nullptr;
    if (!QTest::qWaitFor([&] { return manager.connectedWebSockets().size() > before; }, waitMs))
        return nullptr;
    return client;
}

// Follows one accepted connection from handshake through greeting, a message from the client and a
// close from the client, checking the list, the change signal and the log lines at each step.
void BrowserManagerTest::acceptsTheExtensionAndGreetsIt() {
    BrowserManager manager(messages_.get());
    QSignalSpy changed(&manager, &BrowserManager::connectedWebSocketsChanged);
    manager.startServer();
    QVERIFY(manager.isServerListening());
    QVERIFY(logs.count("browserManager.startServer.success, port=9234") > 0);

    WebSocketTestClient client;
    const auto response = client.handshake(BrowserManager::defaultPort,
                                           {{"Origin", extensionOrigin}, {"User-Agent", chromeAgent}});
    QVERIFY(response);
    QCOMPARE(response->status, 101);
    // Server frames must be unmasked, and the greeting comes as one final frame.
    const auto greeting = client.readFrameSkippingPings();
    QVERIFY(greeting);
    QCOMPARE(greeting->opcode, std::uint8_t(0x1));
    QVERIFY(greeting->fin);
    QVERIFY(!greeting->masked);
    QCOMPARE(greeting->payload, appReady);

    QTRY_COMPARE_WITH_TIMEOUT(manager.connectedWebSockets().size(), 1, waitMs);
    // One change signal per connection added; the close below brings the count to two.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(manager.connectedWebSockets().first()->clientName(), QStringLiteral("Chrome"));
    QCOMPARE(manager.connectedBrowsersSummary(), QStringLiteral("Chrome connected"));
    QVERIFY(logs.count("browserManager.webSocketDidConnect") > 0);
    QVERIFY(logs.count("browserManager.webSocketDidConnect: Client Chrome connected") > 0);
    QVERIFY(logs.count("browserManager.sendToSocket to client Chrome") > 0);
    QVERIFY(logs.count("browserManager.sendToSocket.success") > 0);
    QTRY_VERIFY_WITH_TIMEOUT(logs.count("browserManager.didSendMessage to client Chrome") > 0, waitMs);

    // A text frame from the client is only logged.
    client.sendRaw(WebSocketTestClient::clientFrame(0x1, R"({"event":"hello"})"));
    QTRY_VERIFY_WITH_TIMEOUT(logs.count("browserManager.didReceiveMessage from client Chrome") > 0, waitMs);

    // A close frame from the client; the manager drops the connection and the summary goes back to
    // an empty string.
    client.sendRaw(WebSocketTestClient::clientFrame(0x8, QByteArray("\x03\xe8", 2)));
    QTRY_COMPARE_WITH_TIMEOUT(manager.connectedWebSockets().size(), 0, waitMs);
    QCOMPARE(changed.count(), 2);
    QVERIFY(logs.count("browserManager.webSocketDidDisconnect: Client Chrome disconnected") > 0);
    QCOMPARE(manager.connectedBrowsersSummary(), QString());
}

// Each row differs from the accepted Origin in one way: letter case, a trailing slash, no value,
// another extension id, a web page or the opaque "null".
void BrowserManagerTest::refusesEveryOtherOrigin_data() {
    QTest::addColumn<QByteArray>("origin");
    QTest::newRow("other letter case") << QByteArray("chrome-extension://NCGCKPGIMOCLAKGKMDFOOPGIBDOCGJGE");
    QTest::newRow("trailing slash") << extensionOrigin + '/';
    QTest::newRow("absent") << QByteArray();
    QTest::newRow("another extension") << QByteArray("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    QTest::newRow("a web page") << QByteArray("https://example.org");
    QTest::newRow("opaque") << QByteArray("null");
}

// Refusal comes after the upgrade: the handshake still gets 101, then the server sends only a
// close frame and drops the socket, never lists the connection and never sends the greeting.
void BrowserManagerTest::refusesEveryOtherOrigin() {
    QFETCH(QByteArray, origin);
    BrowserManager manager(messages_.get());
    QSignalSpy changed(&manager, &BrowserManager::connectedWebSocketsChanged);
    manager.startServer();

    WebSocketTestClient refused;
    const auto response =
        refused.handshake(BrowserManager::defaultPort, {{"Origin", origin}, {"User-Agent", chromeAgent}});
    QVERIFY(response);
    QCOMPARE(response->status, 101);
    const auto close = refused.readFrameSkippingPings();
    QVERIFY(close);
    QCOMPARE(close->opcode, std::uint8_t(0x8));
    QCOMPARE(close->payload, QByteArray("\x03\xe9", 2)); // 1001, no reason
    QVERIFY(refused.waitForDisconnected());
    QVERIFY(refused.pending().isEmpty());

    QVERIFY(logs.count(
                "browserManager.webSocketDidConnect.error: Connection rejected - not from chrome extension") >
            0);
    // The refused socket was never given a name, so its disconnect is logged as Unknown.
    QTRY_VERIFY_WITH_TIMEOUT(
        logs.count("browserManager.webSocketDidDisconnect: Client Unknown disconnected") > 0, waitMs);
    QVERIFY(manager.connectedWebSockets().isEmpty());
    QCOMPARE(changed.count(), 0);
    QCOMPARE(logs.lines(QStringLiteral("browserManager.sendToSocket")).size(), 0);
}

// Requests that are no valid handshake get an HTTP error and are closed: no Upgrade header gives
// 404, a handshake asking for version 8 gives 501.
void BrowserManagerTest::answersRequestsThatAreNoHandshake_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("plain GET") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1:9234\r\n\r\n")
                               << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("version 8") << QByteArray("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                             "Sec-WebSocket-Version: 8\r\nOrigin: " +
                                             extensionOrigin + "\r\n\r\n")
                               << QByteArray("HTTP/1.1 501 Not Implemented");
}

void BrowserManagerTest::answersRequestsThatAreNoHandshake() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    BrowserManager manager(messages_.get());
    manager.startServer();
    WebSocketTestClient client;
    QVERIFY(client.connectToServer(BrowserManager::defaultPort));
    const auto response = client.request(request);
    QVERIFY(response);
    QCOMPARE(response->statusLine, statusLine);
    QVERIFY(client.waitForDisconnected());
    // Such requests never reach the manager's connection handling.
    QCOMPARE(logs.lines(QStringLiteral("browserManager.webSocketDidConnect")).size(), 0);
}

// The detector is case-sensitive and tries names in a fixed order: a name tried earlier wins
// wherever it sits in the string, as the rows with two names show, and no match gives "Unknown
// Browser".
void BrowserManagerTest::detectsTheBrowserName_data() {
    QTest::addColumn<QByteArray>("userAgent");
    QTest::addColumn<QString>("name");
    QTest::newRow("Chrome") << chromeAgent << "Chrome";
    QTest::newRow("Chrome and Edge") << chromeAgent + " Edg/156.0 Edge"
                                     << "Chrome";
    QTest::newRow("Brave only") << QByteArray("Mozilla/5.0 Brave/1.70") << "Brave";
    QTest::newRow("Arc before Edge") << QByteArray("Edge Arc") << "Arc";
    QTest::newRow("Edge") << QByteArray("Mozilla/5.0 Edge/18") << "Edge";
    QTest::newRow("letter case counts") << QByteArray("mozilla chrome brave") << "Unknown Browser";
    QTest::newRow("Firefox") << QByteArray("Mozilla/5.0 Firefox/130.0") << "Unknown Browser";
    QTest::newRow("absent") << QByteArray() << "Unknown Browser";
}

void BrowserManagerTest::detectsTheBrowserName() {
    QFETCH(QByteArray, userAgent);
    QFETCH(QString, name);
    HandshakeRequest request;
    // The absent row adds no header at all rather than an empty one.
    if (!userAgent.isNull())
        request.headers.append({"user-agent", userAgent});
    QCOMPARE(BrowserManager::detectBrowserName(request), name);
}

// The summary joins the names in connection order with ", " and appends " connected"; with no
// connection it is an empty string.
void BrowserManagerTest::summarisesTheConnectedBrowsers() {
    BrowserManager manager(messages_.get());
    QCOMPARE(manager.connectedBrowsersSummary(), QString());
    manager.startServer();
    auto first = acceptedClient(manager);
    auto second = acceptedClient(manager);
    auto third = acceptedClient(manager, "Mozilla/5.0 Brave");
    QVERIFY(first && second && third);
    QCOMPARE(manager.connectedBrowsersSummary(), QStringLiteral("Chrome, Chrome, Brave connected"));

    // An abort drops the TCP connection without a close frame; the manager still removes it, and
    // the summary loses only the middle entry.
    second->socket().abort();
    QTRY_COMPARE_WITH_TIMEOUT(manager.connectedWebSockets().size(), 2, waitMs);
    QCOMPARE(manager.connectedBrowsersSummary(), QStringLiteral("Chrome, Brave connected"));
}

// Automatic pushes compare the newest pair of each list with the recorded latest one and push only
// when it differs.
void BrowserManagerTest::pushesOnlyANewNewestCode() {
    BrowserManager manager(messages_.get());
    manager.startServer();
    auto client = acceptedClient(manager);
    QVERIFY(client);
    QSignalSpy latestChanged(&manager, &BrowserManager::latestMessageChanged);
    const MessagePair first = makePair("111111", "g1");
    const MessagePair second = makePair("222222", "g2");
    const MessagePair third = makePair("333333", "g3");
    const MessagePair fourth = makePair("444444", "g4");
    const MessagePair marker = makePair("marker", "gm");

    // The first list after creation is only recorded.
    manager.messageChanged({first});
    // The first list only sets the latest message and emits one change; the marker below shows no
    // push came from it.
    QCOMPARE(manager.latestMessage(), first);
    QCOMPARE(latestChanged.count(), 1);
    // A change that keeps the newest pair pushes nothing.
    manager.messageChanged({first});
    // Several pairs at once: only the newest is pushed.
    manager.messageChanged({first, second, third, fourth});
    QCOMPARE(nextText(*client), codeReceived("444444"));
    // The same list again pushes nothing.
    manager.messageChanged({first, second, third, fourth});
    // The same message read again is a different pair (new id): it is pushed.
    MessagePair reread = fourth;
    // A new id makes an equal text a different pair, so the next list pushes it.
    reread.first.id = makeUUID();
    manager.messageChanged({first, second, third, fourth, reread});
    QCOMPARE(nextText(*client), codeReceived("444444"));
    // Whatever was not pushed would arrive before this marker.
    manager.sendNotificationToBrowsers(marker);
    QCOMPARE(nextText(*client), codeReceived("marker"));
    QCOMPARE(manager.latestMessage(), reread);

    // An empty list clears the latest message.
    manager.messageChanged({});
    QCOMPARE(manager.latestMessage(), std::nullopt);
}

// Rows: nothing waiting at the first sync, codes waiting then, or a first sync that finds no
// database yet.
void BrowserManagerTest::pushesEveryCodeFoundAfterTheFirstCompletedSync_data() {
    QTest::addColumn<bool>("firstReadFails");
    QTest::addColumn<QStringList>("waiting");
    QTest::newRow("nothing waiting at launch") << false << QStringList();
    QTest::newRow("codes waiting at launch") << false << QStringList{"100001", "100002"};
    QTest::newRow("first read fails, the next finds a code waiting") << true << QStringList{"100001"};
}

// The first completed sync only sets the baseline, so codes it finds are not pushed; each code
// found by a later sync is.
void BrowserManagerTest::pushesEveryCodeFoundAfterTheFirstCompletedSync() {
    QFETCH(bool, firstReadFails);
    QFETCH(QStringList, waiting);
    MessageManager monitor(std::make_unique<CodeParser>());
    BrowserManager manager(&monitor);
    manager.startServer();
    auto client = acceptedClient(manager);
    QVERIFY(client);
    // Without a database the sync finishes but reads nothing; the row still expects the code found
    // by the next sync to stay unpushed, so this sync does not count as the first completed one.
    if (firstReadFails)
        QVERIFY(sync(monitor)); // no database yet
    test::ChatDatabaseFixture database(home_->databasePath());
    QVERIFY2(database.isValid(), qPrintable(database.errorString()));
    const auto addCode = [&database](const QString& code) {
        // addMessage gives an empty result on failure.
        return !database.addMessage({.text = QStringLiteral("Your code: ") + code}).isEmpty();
    };
    for (const QString& code : waiting)
        QVERIFY(addCode(code));
    QVERIFY(sync(monitor));
    // The baseline sync read every waiting code.
    QCOMPARE(monitor.messages().size(), size_t(waiting.size()));

    // Each code is added and synced on its own, so each becomes the newest in turn and is pushed.
    QVERIFY(addCode(QStringLiteral("900001")));
    QVERIFY(sync(monitor));
    QVERIFY(addCode(QStringLiteral("900002")));
    QVERIFY(sync(monitor));

    // The codes waiting at launch were not pushed: they would have arrived before these.
    QCOMPARE(nextText(*client), codeReceived("900001"));
    QCOMPARE(nextText(*client), codeReceived("900002"));
}

// Three accepted connections and one refused one: only the accepted ones get the push, and the
// refused one gets nothing but its close frame.
void BrowserManagerTest::pushesToEveryAcceptedConnection() {
    BrowserManager manager(messages_.get());
    manager.startServer();
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(acceptedClient(manager));
        QVERIFY(clients.back());
    }
    WebSocketTestClient stranger;
    // Only an Origin that is not the extension's, so this client is refused.
    QVERIFY(stranger.handshake(BrowserManager::defaultPort, {{"Origin", "https://example.org"}}));

    manager.messageChanged({makePair("000000", "g0")});
    // The first list only recorded; this one pushes G-48213 to each accepted client.
    manager.messageChanged({makePair("000000", "g0"), makePair("G-48213", "g1")});
    for (auto& client : clients)
        QCOMPARE(nextText(*client), codeReceived("G-48213"));
    // Each of the three accepted clients had two sends, the greeting and the code, hence 3 + 3.
    QCOMPARE(logs.lines(QStringLiteral("browserManager.sendToSocket to client Chrome")).size(), 3 + 3);

    const auto close = stranger.readFrameSkippingPings();
    QVERIFY(close);
    QCOMPARE(close->opcode, std::uint8_t(0x8));
    QVERIFY(stranger.waitForDisconnected());
    // After its close frame the refused client received nothing, the push included.
    QVERIFY(stranger.pending().isEmpty());
}

void BrowserManagerTest::pushesNothingAutomaticallyWhenTheSettingIsOff_data() {
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("switched off") << false;
    // It may hold "off": a folder in its place keeps every user from reading it, root included.
    QTest::newRow("preferences that cannot be read") << true;
}

// With automatic pushes switched off or the settings unreadable, the latest message still follows
// the lists but nothing is pushed; a direct push still goes out.
void BrowserManagerTest::pushesNothingAutomaticallyWhenTheSettingIsOff() {
    QFETCH(bool, unreadable);
    BrowserManager manager(messages_.get());
    manager.startServer();
    auto client = acceptedClient(manager);
    QVERIFY(client);
    if (unreadable)
        QVERIFY(QDir().mkpath(SettingsStore::filePath()));
    else
        QVERIFY(settings::enableBrowserIntegration.setValue(false));

    const MessagePair first = makePair("111111", "g1");
    const MessagePair second = makePair("222222", "g2");
    manager.messageChanged({first});
    manager.messageChanged({first, second});
    // The latest message is still updated while pushes are off.
    QCOMPARE(manager.latestMessage(), second);
    // The panel's push is not gated by the setting.
    manager.sendNotificationToBrowsers(first);
    QCOMPARE(nextText(*client), codeReceived("111111"));

    // Switched back on, or readable again, it takes effect with the next code.
    if (unreadable)
        QVERIFY(QDir().rmdir(SettingsStore::filePath()));
    else
        QVERIFY(settings::enableBrowserIntegration.setValue(true));
    const MessagePair third = makePair("333333", "g3");
    // 333333 is the next text, so 222222 was not held back to be sent later.
    manager.messageChanged({first, second, third});
    QCOMPARE(nextText(*client), codeReceived("333333"));
}

// The server was never started, so there are no connections: the call logs its entry line and
// nothing else.
void BrowserManagerTest::onlyLogsAPushWithoutConnections() {
    BrowserManager manager(messages_.get());
    logs.mark();
    manager.sendNotificationToBrowsers(makePair("123456"));
    QCOMPARE(logs.lines(), QStringList{"Info: browserManager.sendNotificationToBrowsers"});
}

// A code the JSON encoder rejects is logged once and dropped; the connection stays open and the
// next push arrives as the next text frame.
void BrowserManagerTest::logsAndDropsAMessageThatCannotBeEncoded() {
    BrowserManager manager(messages_.get());
    manager.startServer();
    auto client = acceptedClient(manager);
    QVERIFY(client);
    manager.sendNotificationToBrowsers(makePair("12\xff"));
    QCOMPARE(logs.lines(QStringLiteral("browserManager.sendToSocket.error: Failed to encode JSON: ")).size(),
             1);
    manager.sendNotificationToBrowsers(makePair("654321"));
    QCOMPARE(nextText(*client), codeReceived("654321"));
}

// A client that breaks the protocol is closed by the server with code 1007 and removed from the
// list, while the other connection keeps receiving.
void BrowserManagerTest::forgetsAConnectionDroppedForBreakingTheRules() {
    BrowserManager manager(messages_.get());
    manager.startServer();
    auto good = acceptedClient(manager);
    auto bad = acceptedClient(manager);
    QVERIFY(good && bad);
    // A text frame whose bytes the server does not take as valid text.
    bad->sendRaw(WebSocketTestClient::clientFrame(0x1, "\xc0\xaf"));
    const auto close = bad->readFrameSkippingPings();
    QVERIFY(close);
    QCOMPARE(close->closeCode(), std::uint16_t(1007));
    QTRY_COMPARE_WITH_TIMEOUT(manager.connectedWebSockets().size(), 1, waitMs);
    manager.sendNotificationToBrowsers(makePair("777777"));
    QCOMPARE(nextText(*good), codeReceived("777777"));
}

// A second start while listening logs only its entry line and keeps both the server and the very
// same connection object.
void BrowserManagerTest::keepsTheEndpointOnASecondStart() {
    BrowserManager manager(messages_.get());
    manager.startServer();
    auto client = acceptedClient(manager);
    QVERIFY(client);
    const auto connection = manager.connectedWebSockets().first();

    logs.mark();
    manager.startServer();
    QCOMPARE(logs.lines(), QStringList{"Info: browserManager.startServer"});
    QVERIFY(manager.isServerListening());
    QCOMPARE(manager.connectedWebSockets().size(), 1);
    // Pointer comparison: the same connection object, not a new one.
    QCOMPARE(manager.connectedWebSockets().first(), connection);
    manager.sendNotificationToBrowsers(makePair("246810"));
    QCOMPARE(nextText(*client), codeReceived("246810"));
}

void BrowserManagerTest::survivesATakenPortAndStartsLater() {
    auto squatter = std::make_unique<QTcpServer>();
    QVERIFY(squatter->listen(QHostAddress::LocalHost, BrowserManager::defaultPort));

    BrowserManager manager(messages_.get());
    manager.startServer();
    QVERIFY(!manager.isServerListening());
    QCOMPARE(logs.lines(QStringLiteral("browserManager.startServer.error: Failed to start server - ")).size(),
             1);
    // The error line goes on after the dash, so it matches as a prefix in lines() while no whole
    // message equals the prefix alone.
    QCOMPARE(logs.count("browserManager.startServer.error: Failed to start server - "), 0);
    QCOMPARE(logs.lines(QStringLiteral("browserManager.startServer.success")).size(), 0);
    // A push while not listening has no connection to reach and must not fail.
    manager.sendNotificationToBrowsers(makePair("135790"));

    squatter.reset();
    manager.startServer();
    QVERIFY(manager.isServerListening());
    QVERIFY(logs.count("browserManager.startServer.success, port=9234") > 0);
    auto client = acceptedClient(manager);
    QVERIFY(client);
}

// All 200 clients connect and send their handshakes before any answer is read, so the server holds
// them all at once; each then reads 101, the greeting and the code, in that order.
void BrowserManagerTest::servesTwoHundredConnectionsAtOnce() {
    BrowserManager manager(messages_.get());
    manager.startServer();
    constexpr int count = 200;
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<WebSocketTestClient>());
        clients.back()->socket().connectToHost(QHostAddress::LocalHost, BrowserManager::defaultPort);
    }
    // All handshakes are sent before any answer is read.
    for (auto& client : clients) {
        QVERIFY(QTest::qWaitFor([&] { return client->isConnected(); }, waitMs));
        // Written by hand so that no answer is read yet.
        client->sendRaw("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                        "Origin: " +
                        extensionOrigin + "\r\nUser-Agent: " + chromeAgent + "\r\n\r\n");
    }
    // A longer bound, as 200 handshakes are handled here.
    QTRY_COMPARE_WITH_TIMEOUT(manager.connectedWebSockets().size(), count, 60'000);

    manager.messageChanged({makePair("1", "g1")});
    manager.messageChanged({makePair("1", "g1"), makePair("200200", "g2")});
    for (auto& client : clients) {
        // With nothing to send, this reads the answer head already waiting.
        const auto head = client->request({});
        QVERIFY(head && head->status == 101);
        QCOMPARE(nextText(*client), appReady);
        QCOMPARE(nextText(*client), codeReceived("200200"));
    }
}

// Any local process can open connections with the extension's origin. Beyond the server's cap
// they are closed at once, one error line tells of it, and the extension connected before keeps
// receiving codes.
void BrowserManagerTest::keepsServingTheConnectedThroughAFlood() {
    // A cap of 8 lets the test fill the server with its own clients before the flood.
    BrowserManager manager(messages_.get());
    WebSocketServer::Limits limits;
    limits.maxConnections = 8;
    // The limits are set before the server starts.
    manager.setServerLimits(limits);
    manager.startServer();
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(acceptedClient(manager));
        QVERIFY(clients.back());
    }

    // Twenty connections past the cap: each is closed at once with nothing sent to it.
    for (int i = 0; i < 20; ++i) {
        WebSocketTestClient flood;
        QVERIFY(flood.connectToServer(BrowserManager::defaultPort));
        QVERIFY(flood.waitForDisconnected());
        QVERIFY(flood.pending().isEmpty());
    }
    const QString refused = QStringLiteral("browserManager.serverRefusedConnections.error: ");
    // The whole flood yields one error line, not one per refused connection; the count is checked
    // again at the end.
    QTRY_COMPARE_WITH_TIMEOUT(logs.lines(refused).size(), 1, waitMs);
    QVERIFY2(logs.lines(refused).first().startsWith("Error: " + refused + "New connections are refused - "),
             qPrintable(logs.lines(refused).first()));

    manager.messageChanged({makePair("000000", "g0")});
    manager.messageChanged({makePair("000000", "g0"), makePair("731904", "g1")});
    for (auto& client : clients)
        QCOMPARE(nextText(*client), codeReceived("731904"));
    // The flood removed none of the eight accepted connections.
    QCOMPARE(manager.connectedWebSockets().size(), 8);
    QCOMPARE(logs.lines(refused).size(), 1);
}

QTEST_MAIN(BrowserManagerTest)
#include "tst_browsermanager.moc"
