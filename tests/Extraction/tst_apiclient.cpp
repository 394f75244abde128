/*
 * Tests APIClient::post against a local HttpTestServer, checking the exact request sent, how each
 * failure is classified, and what is logged. Answers other than status 200, undecodable bodies,
 * unusable URLs, replies that are not HTTP, and requests that cannot be encoded each become an
 * APIError of a specific case. Refused connections, time-outs and cancellation pass through as
 * TransportError carrying the libcurl code. init marks the shared log probe so each run sees only
 * its own lines, which begin with startLine. The last two cases share one client across threads to
 * check concurrent answers and cancelAll.
 */
#include "Extraction/AIOTPParser.h"
#include "Extraction/APIClient.h"
#include "Foundation/CurlLibrary.h"
#include "HttpTestServer.h"
#include "LogProbe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QtConcurrent>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace pinlet;
using pinlet::test::HttpResponse;
using pinlet::test::HttpTestServer;

namespace {

// What the case under test logged.
test::LogProbe logs;

// The path every case posts to; startLine names the same path.
constexpr std::string_view endpoint = "/api/extract-code";
const QString startLine = QStringLiteral("Info: APIClient.post: Starting request to /api/extract-code");
// Logged once the body is encoded and before connecting; after a transport failure it stays the
// last line.
const QString preparedLine = QStringLiteral("Debug: APIClient.post: Request payload prepared");

// A request type whose JSON conversion always throws; nlohmann::json finds the to_json overload
// below, which drives the encode-failure path.
struct Unencodable {};
[[noreturn]] void to_json(nlohmann::json&, const Unencodable&) {
    throw std::runtime_error("cannot encode this");
}

// Builds a client that logs through appLogger; the transport and cancellation cases pass their own
// time-out instead of APIClient::defaultTimeout.
APIClient clientFor(const QString& baseURL, std::chrono::milliseconds timeout = APIClient::defaultTimeout) {
    return APIClient(appLogger(), baseURL.toStdString(), timeout);
}

// Posts one ExtractCodeRequest to endpoint and decodes the answer as ExtractCodeResponse.
ExtractCodeResponse post(const APIClient& client, const std::string& message = "Your code is 123456") {
    return client.post<ExtractCodeResponse>(endpoint, ExtractCodeRequest{message});
}

// The exception of type Error that `call` throws; nothing when it returns or throws another type.
template <typename Error, typename Call> std::optional<Error> caught(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// An array nested depth levels deep, with nothing else; depth 2 gives "[[]]".
QByteArray nested(qsizetype depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class APIClientTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each case and each data row, so logs.lines() holds that run's lines only.
    void init();
    void sendsOneJSONPost_data();
    void sendsOneJSONPost();
    void statusOtherThan200IsHttpError_data();
    void statusOtherThan200IsHttpError();
    void undecodableAnswerIsDecodingError_data();
    void undecodableAnswerIsDecodingError();
    void invalidURLSendsNothing_data();
    void invalidURLSendsNothing();
    void answerThatIsNoHTTPIsInvalidResponse_data();
    void answerThatIsNoHTTPIsInvalidResponse();
    void transportFailurePassesThrough_data();
    void transportFailurePassesThrough();
    void unencodableRequestIsDecodingError();
    void concurrentCallsKeepTheirAnswers();
    void cancelAllEndsTheCallsInFlightAndEveryLaterOne();
};

void APIClientTest::init() {
    logs.mark();
}

// Each row pairs a message with the exact body expected on the wire: quotes and line breaks are
// escaped, the slash and non-ASCII are left as they are, and invalid UTF-8 is replaced by U+FFFD.
void APIClientTest::sendsOneJSONPost_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expectedBody");
    QTest::newRow("plain") << QByteArray("Your code is 123456")
                           << QByteArray(R"({"message":"Your code is 123456"})");
    QTest::newRow("quotes, line break, slash, non-ASCII")
        << QByteArray("Say \"hi\"\n/ código 12") << QByteArray(R"({"message":"Say \"hi\"\n/ código 12"})");
    QTest::newRow("spaces only") << QByteArray("   ") << QByteArray(R"({"message":"   "})");
    QTest::newRow("invalid UTF-8 becomes U+FFFD")
        << QByteArray("code\xff 42") << QByteArray("{\"message\":\"code\xef\xbf\xbd 42\"}");
    // Large enough that libcurl would ask for "Expect: 100-continue" if it were left in place.
    const QByteArray large(1536 * 1024, 'a');
    // 1536 * 1024 = 1,572,864 bytes of 'a'; the case still expects exactly three headers, so no
    // Expect header may appear.
    QTest::newRow("1.5 MiB") << large << QByteArray(R"({"message":")" + large + R"("})");
}

void APIClientTest::sendsOneJSONPost() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expectedBody);
    HttpTestServer server;
    QVERIFY(server.isListening());
    server.setHandler([](const test::HttpRequest&) {
        return HttpResponse::json(200, R"({"service":"Acme","code":"123456","confidence":0.9})");
    });

    // The answer also carries confidence, which the response type drops; service is a plain string
    // and code an optional.
    const auto response = post(clientFor(server.baseURL()), message.toStdString());
    QCOMPARE(response.service, std::string("Acme"));
    QCOMPARE(response.code, std::optional<std::string>("123456"));

    // Exactly one request reaches the server for one call.
    QCOMPARE(server.requestCount(), 1);
    const auto request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/extract-code"));
    QCOMPARE(request.body, expectedBody);
    QStringList names;
    // HTTP header names are case-insensitive, so they are lowered and sorted before comparing.
    for (const auto& header : request.headers)
        names << QString::fromLatin1(header.first).toLower();
    names.sort();
    // Host and Content-Length belong to HTTP itself; Content-Type is the one header of our own.
    QCOMPARE(names, QStringList({"content-length", "content-type", "host"}));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));

    const QStringList expectedLines{startLine, preparedLine,
                                    QStringLiteral("Info: APIClient.post: Successfully decoded response")};
    QCOMPARE(logs.lines(), expectedLines);
}

// Every status other than 200 is an httpError, success codes 201 and 204 included. expectedMessage
// is the body as text: empty without a body, and "No error message" when the body is not valid
// UTF-8.
void APIClientTest::statusOtherThan200IsHttpError_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<QString>("expectedMessage");
    QTest::newRow("201 with a valid answer")
        << 201 << QByteArray(R"({"service":"s","code":"1"})") << false << R"({"service":"s","code":"1"})";
    QTest::newRow("204 without body") << 204 << QByteArray() << false << "";
    // For this row the handler adds a Location header and would answer /elsewhere with a valid
    // 200, so a followed redirect would succeed and make a second request.
    QTest::newRow("302 is not followed") << 302 << QByteArray("moved") << true << "moved";
    QTest::newRow("404 with empty body") << 404 << QByteArray() << false << "";
    QTest::newRow("500 with a body") << 500 << QByteArray("model overloaded") << false << "model overloaded";
    QTest::newRow("500 with a non-UTF-8 body")
        << 500 << QByteArray("bad \xff\xfe bytes") << false << "No error message";
    QTest::newRow("500 with an encoded surrogate")
        << 500 << QByteArray("\xed\xa0\x80") << false << "No error message";
    QTest::newRow("503 with UTF-8 text")
        << 503 << QByteArray("überlastet") << false << QString::fromUtf8("überlastet");
}

void APIClientTest::statusOtherThan200IsHttpError() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, redirect);
    QFETCH(QString, expectedMessage);
    HttpTestServer server;
    // The redirect target is an absolute URL on the same server.
    const auto elsewhere = (server.baseURL() + QStringLiteral("/elsewhere")).toUtf8();
    server.setHandler([status, body, redirect, elsewhere](const test::HttpRequest& request) {
        auto response = HttpResponse::plain(status, body);
        if (redirect)
            response.headers.append({"Location", elsewhere});
        if (request.target == "/elsewhere")
            return HttpResponse::json(200, R"({"service":"s","code":"1"})");
        return response;
    });

    const auto error = caught<APIError>([&] { post(clientFor(server.baseURL())); });
    QVERIFY(error);
    QCOMPARE(error->errorCase(), APIError::Case::httpError);
    QCOMPARE(error->statusCode(), long(status));
    QCOMPARE(QString::fromStdString(error->payload()), expectedMessage);
    // One request in every row; for the 302 row this shows the redirect was not followed.
    QCOMPARE(server.requestCount(), 1);

    // The description names the case only: the status and the body stay in the client's log line.
    const QString description = QString::fromUtf8(error->what());
    // Neither the status nor the body may appear in what(); rows with an empty message skip the
    // body check, because any string contains the empty string.
    QVERIFY(!description.contains(QString::number(status)));
    QVERIFY(expectedMessage.isEmpty() || !description.contains(expectedMessage));
    // The client's last line carries both the status and the same text as the payload.
    QCOMPARE(logs.lines().last(),
             QStringLiteral("Error: APIClient.post: HTTP error %1 - %2").arg(status).arg(expectedMessage));
}

// Every row answers 200 with a body that cannot become an ExtractCodeResponse: bad JSON, wrong
// types, a missing or null service, a top-level array, invalid UTF-8, very deep nesting or an
// oversized body. Only the oversized row checks the full text; anyText is empty, so any detail
// after the prefix passes.
void APIClientTest::undecodableAnswerIsDecodingError_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expectedText");
    const QString anyText;
    QTest::newRow("not JSON") << QByteArray("<html>hello</html>") << anyText;
    QTest::newRow("empty") << QByteArray() << anyText;
    QTest::newRow("truncated") << QByteArray(R"({"service":"s","co)") << anyText;
    // service is required, while a missing code is not a decoding failure, as the parser tests
    // show.
    QTest::newRow("no service") << QByteArray(R"({"code":"123456"})") << anyText;
    QTest::newRow("null service") << QByteArray(R"({"service":null,"code":"1"})") << anyText;
    QTest::newRow("numeric service") << QByteArray(R"({"service":7,"code":"1"})") << anyText;
    QTest::newRow("numeric code") << QByteArray(R"({"service":"s","code":123456})") << anyText;
    QTest::newRow("array code") << QByteArray(R"({"service":"s","code":["1"]})") << anyText;
    QTest::newRow("array instead of object") << QByteArray(R"([{"service":"s","code":"1"}])") << anyText;
    QTest::newRow("invalid UTF-8 in a string")
        << QByteArray("{\"service\":\"s\xff\",\"code\":\"1\"}") << anyText;
    // 500,000 opening brackets followed by as many closing ones, with no object at all.
    QTest::newRow("deep nesting alone") << nested(500'000) << anyText;
    QTest::newRow("deep nesting in an ignored member")
        << QByteArray(R"({"service":"s","code":"1","extra":)") + nested(100'000) + "}" << anyText;
    // 50 * 1024 * 1024 = 52,428,800 digits inside the code string, far above the 1,048,576-byte
    // limit the expected text names.
    QTest::newRow("50 MB answer")
        << QByteArray(R"({"service":"s","code":")") + QByteArray(50 * 1024 * 1024, '7') + R"("})"
        << QStringLiteral("Failed to decode response: the answer is longer than 1048576 bytes");
}

void APIClientTest::undecodableAnswerIsDecodingError() {
    QFETCH(QByteArray, body);
    QFETCH(QString, expectedText);
    HttpTestServer server;
    server.setHandler([body](const test::HttpRequest&) { return HttpResponse::json(200, body); });

    const auto error = caught<APIError>([&] { post(clientFor(server.baseURL())); });
    QVERIFY(error);
    QCOMPARE(error->errorCase(), APIError::Case::decodingError);
    const auto text = QString::fromStdString(error->payload());
    QVERIFY2(text.startsWith(QStringLiteral("Failed to decode response: ")), qPrintable(text));
    if (!expectedText.isEmpty())
        QCOMPARE(text, expectedText);
    // The detail after the prefix must end the client's log line but must not appear in what(),
    // which names the case only.
    const auto description = text.mid(QStringLiteral("Failed to decode response: ").size());
    QCOMPARE(logs.lines().last(),
             QStringLiteral("Error: APIClient.post: Failed to decode response - ") + description);
    QVERIFY(!QString::fromUtf8(error->what()).contains(description));
}

// Base URLs the client must reject before connecting; "%1" is replaced by the server's port, so
// those rows differ from a working URL only in the part under test.
void APIClientTest::invalidURLSendsNothing_data() {
    QTest::addColumn<QString>("baseURL");
    QTest::newRow("empty") << "";
    QTest::newRow("no scheme") << "127.0.0.1:%1";
    QTest::newRow("words") << "not a url";
    QTest::newRow("space in the host") << "http://127.0.0. 1:%1";
    // 99999 is above 65535, the largest TCP port.
    QTest::newRow("port out of range") << "http://127.0.0.1:99999";
    QTest::newRow("other scheme") << "ftp://127.0.0.1:%1";
    QTest::newRow("unclosed IPv6 literal") << "http://[::1";
}

void APIClientTest::invalidURLSendsNothing() {
    QFETCH(QString, baseURL);
    HttpTestServer server;
    server.setHandler([](const test::HttpRequest&) { return HttpResponse::json(200, R"({"service":"s"})"); });
    // Rows without %1 are used as they stand.
    const auto url = baseURL.contains(QStringLiteral("%1")) ? baseURL.arg(server.port()) : baseURL;

    const auto error = caught<APIError>([&] { post(clientFor(url)); });
    QVERIFY(error);
    QCOMPARE(error->errorCase(), APIError::Case::invalidURL);
    // The URL is rejected before the payload is prepared, so no preparedLine is logged.
    QCOMPARE(logs.lines(), QStringList({startLine, QStringLiteral("Error: APIClient.post: Invalid URL")}));

    // A valid call afterwards is the only thing the server ever sees.
    post(clientFor(server.baseURL()));
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requestCount(), 1);
}

// The server writes these bytes in place of an HTTP response; none has a valid status line.
void APIClientTest::answerThatIsNoHTTPIsInvalidResponse_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("plain text") << QByteArray("hello there\r\n\r\n");
    QTest::newRow("JSON without a status line") << QByteArray(R"({"service":"s","code":"1"})");
    QTest::newRow("malformed status line") << QByteArray("HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n");
}

void APIClientTest::answerThatIsNoHTTPIsInvalidResponse() {
    QFETCH(QByteArray, reply);
    HttpTestServer server;
    server.setHandler([reply](const test::HttpRequest&) { return HttpResponse::raw(reply); });

    const auto error = caught<APIError>([&] { post(clientFor(server.baseURL())); });
    QVERIFY(error);
    QCOMPARE(error->errorCase(), APIError::Case::invalidResponse);
    QCOMPARE(logs.lines().last(), QStringLiteral("Error: APIClient.post: Response is not HTTPURLResponse"));
}

// Each row is a failure below HTTP, paired with the libcurl code the TransportError must carry: a
// closed port, no answer, an answer slower than the 1.5-second time-out, and a connection closed
// with nothing sent.
void APIClientTest::transportFailurePassesThrough_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("curlCode");
    QTest::newRow("closed port") << "closed" << int(CURLE_COULDNT_CONNECT);
    QTest::newRow("server never answers") << "silent" << int(CURLE_OPERATION_TIMEDOUT);
    QTest::newRow("answer trickles past the time-out") << "trickle" << int(CURLE_OPERATION_TIMEDOUT);
    QTest::newRow("connection closed without answer") << "hang up" << int(CURLE_GOT_NOTHING);
}

void APIClientTest::transportFailurePassesThrough() {
    QFETCH(QString, scenario);
    QFETCH(int, curlCode);
    auto server = std::make_unique<HttpTestServer>();
    const auto baseURL = server->baseURL();
    if (scenario == QLatin1String("closed"))
        server.reset();
    else if (scenario == QLatin1String("silent"))
        server->setHandler([](const test::HttpRequest&) { return HttpResponse::neverAnswer(); });
    else if (scenario == QLatin1String("trickle"))
        server->setHandler([](const test::HttpRequest&) {
            // Data keeps arriving 50 ms apart, yet the row still expects a time-out once the whole
            // call outlasts 1.5 seconds.
            return HttpResponse::trickle(std::chrono::milliseconds(50), R"({"service":"s","code":"1"})");
        });
    else
        server->setHandler([](const test::HttpRequest&) { return HttpResponse::raw({}); });

    // A short time-out keeps the test quick; the product waits 60 seconds.
    const auto client = clientFor(baseURL, std::chrono::milliseconds(1500));
    // An APIError is failed explicitly, so a transport failure must arrive as TransportError to
    // pass.
    std::optional<TransportError> error;
    try {
        post(client);
    } catch (const APIError&) {
        QFAIL("a transport failure must not become an APIError");
    } catch (const TransportError& transport) {
        error = transport;
    }
    QVERIFY(error);
    QCOMPARE(error->curlCode(), curlCode);
    // what() must be libcurl's own text for the code.
    QCOMPARE(QString::fromUtf8(error->what()),
             QString::fromUtf8(CurlLibrary::load()->easyStrerror(CURLcode(curlCode))));
    // The client writes no line of its own for a transport failure.
    QCOMPARE(logs.lines(), QStringList({startLine, preparedLine}));
}

// to_json throws before anything is sent; the client reports this as a decodingError whose payload
// is "Failed to encode request: " followed by the exception text, and no preparedLine is logged.
void APIClientTest::unencodableRequestIsDecodingError() {
    HttpTestServer server;
    const auto client = clientFor(server.baseURL());
    const auto error = caught<APIError>([&] { client.post<ExtractCodeResponse>(endpoint, Unencodable{}); });
    QVERIFY(error);
    QCOMPARE(error->errorCase(), APIError::Case::decodingError);
    QCOMPARE(error->payload(), std::string("Failed to encode request: cannot encode this"));
    QCOMPARE(logs.lines(),
             QStringList(
                 {startLine,
                  QStringLiteral("Error: APIClient.post: Failed to encode request - cannot encode this")}));
    // The failed encoding opened no connection.
    QCOMPARE(server.connectionCount(), 0);
}

// Eight calls run at once on the global thread pool over one shared client. The server echoes each
// message back as the code, so each future must hold its own message; for example, call 3 must get
// code "call 3".
void APIClientTest::concurrentCallsKeepTheirAnswers() {
    HttpTestServer server;
    server.setHandler([](const test::HttpRequest& request) {
        const auto message = QJsonDocument::fromJson(request.body).object().value("message").toString();
        return HttpResponse::json(
            200, QJsonDocument(QJsonObject{{"service", "echo"}, {"code", message}}).toJson());
    });
    const auto client = clientFor(server.baseURL());
    QList<QFuture<ExtractCodeResponse>> calls;
    for (int i = 0; i < 8; ++i)
        calls << QtConcurrent::run([&client, i] { return post(client, "call " + std::to_string(i)); });
    for (int i = 0; i < 8; ++i)
        QCOMPARE(calls[i].result().code, std::optional<std::string>("call " + std::to_string(i)));
    // Each call made exactly one request.
    QCOMPARE(server.requestCount(), 8);
}

// Two calls block on a server that never answers until cancelAll aborts them. Both must end with
// CURLE_ABORTED_BY_CALLBACK and "The request was cancelled", and a call made after cancelAll must
// fail the same way without opening a connection.
void APIClientTest::cancelAllEndsTheCallsInFlightAndEveryLaterOne() {
    HttpTestServer server;
    server.setHandler([](const test::HttpRequest&) { return HttpResponse::neverAnswer(); });
    // Far longer than the case may take: only the cancellation can end these calls.
    auto client = clientFor(server.baseURL(), std::chrono::minutes(10));
    QList<QFuture<std::optional<TransportError>>> calls;
    for (int i = 0; i < 2; ++i)
        calls << QtConcurrent::run([&client] { return caught<TransportError>([&client] { post(client); }); });
    // Waits until both requests have reached the server, so cancelAll hits calls that are already
    // in flight.
    QVERIFY(server.waitForRequests(2, std::chrono::seconds(30)));

    client.cancelAll();

    // Both hang up without waiting for an answer.
    QVERIFY(server.waitForClosedConnections(2, std::chrono::seconds(30)));
    for (auto& call : calls) {
        // Polls for up to 30 seconds while the event loop keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(call.isFinished(), 30000);
        const std::optional<TransportError> error = call.result();
        QVERIFY(error);
        QCOMPARE(error->curlCode(), int(CURLE_ABORTED_BY_CALLBACK));
        QCOMPARE(QString::fromUtf8(error->what()), QStringLiteral("The request was cancelled"));
    }

    // A later call ends before it connects.
    const qsizetype connections = server.connectionCount();
    const auto later = caught<TransportError>([&client] { post(client); });
    QVERIFY(later);
    QCOMPARE(later->curlCode(), int(CURLE_ABORTED_BY_CALLBACK));
    QCOMPARE(server.connectionCount(), connections);
}

QTEST_GUILESS_MAIN(APIClientTest)
#include "tst_apiclient.moc"
