/*
 * Tests AIOTPParser end to end against a local HttpTestServer. Each case builds a parser over an
 * APIClient aimed at the server, calls parseMessage, and checks the returned service and code or
 * the thrown AIOTPParserError, the request the server received, and the lines that were logged.
 * init marks the shared log probe before every run, so logs.lines() holds only that run's lines,
 * starting with the parser's initialisation line. Data-driven cases pair a _data slot that fills a
 * table with a slot that fetches one row per run.
 */
#include "Extraction/AIOTPParser.h"
#include "Foundation/CurlLibrary.h"
#include "HttpTestServer.h"
#include "LogProbe.h"

#include <QTest>

#include <memory>
#include <optional>

using namespace pinlet;
using pinlet::test::HttpResponse;
using pinlet::test::HttpTestServer;

namespace {

// What the case under test logged.
test::LogProbe logs;

// Expected as the first line of every case once a parser has been built after init.
const QString initLine = QStringLiteral("Info: AIOTPParser.init: Initialized with API client");
// Expected as the last line when the answer has no usable code; parseMessage then returns nullopt
// instead of throwing.
const QString noCodeLine = QStringLiteral("Info: AIOTPParser.parseMessage: No code found in message");

// Builds a parser on a fresh APIClient that logs through appLogger; the failure cases pass a short
// time-out, and the others keep APIClient::defaultTimeout.
AIOTPParser parserFor(const QString& baseURL, std::chrono::milliseconds timeout = APIClient::defaultTimeout) {
    return AIOTPParser(APIClient(appLogger(), baseURL.toStdString(), timeout));
}

// Every request gets a 200 JSON answer with this body, whatever was sent.
void answerWith(HttpTestServer& server, const QByteArray& body) {
    server.setHandler([body](const test::HttpRequest&) { return HttpResponse::json(200, body); });
}

// Returns the AIOTPParserError that parseMessage throws; a normal return or an exception of any
// other type gives nullopt, so QVERIFY(error) fails in both cases.
std::optional<AIOTPParserError> failureOf(AIOTPParser& parser, std::string_view message) {
    try {
        parser.parseMessage(message);
    } catch (const AIOTPParserError& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// QTest runs each private slot as a case, calling init before each run.
class AIOTPParserTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void answerWithCodeIsParsedOTP_data();
    void answerWithCodeIsParsedOTP();
    void answerWithoutCodeIsNothing_data();
    void answerWithoutCodeIsNothing();
    void lengthCountsUserPerceivedCharacters_data();
    void lengthCountsUserPerceivedCharacters();
    void failedCallIsApiErrorWithGenericDescription_data();
    void failedCallIsApiErrorWithGenericDescription();
    void emptyMessageIsRefusedWithoutRequest();
};

// Runs before every case and every data row, so each log assertion sees only that run's lines.
void AIOTPParserTest::init() {
    logs.mark();
}

// Each row is a raw answer with the service and code expected back. The rows show that the code is
// not trimmed, unknown members are ignored, an empty service stays a present empty string, and
// JSON unicode escapes are decoded.
void AIOTPParserTest::answerWithCodeIsParsedOTP_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("code");
    QTest::newRow("service and code") << QByteArray(R"({"service":"Google","code":"G-123456"})") << "Google"
                                      << "G-123456";
    QTest::newRow("empty service stays present") << QByteArray(R"({"service":"","code":"4711"})") << ""
                                                 << "4711";
    // The leading space and trailing newline must survive, because the code is kept exactly as
    // received.
    QTest::newRow("code kept exactly as received")
        << QByteArray(R"({"service":"bank","code":" 123 456\n"})") << "bank"
        << " 123 456\n";
    QTest::newRow("members not named are ignored")
        << QByteArray(R"({"confidence":0.4,"service":"x","code":"9","extra":{"a":[1,2]}})") << "x"
        << "9";
    QTest::newRow("non-ASCII service")
        << QByteArray(R"({"service":"Gmünd \u00e9","code":"1"})") << QString::fromUtf8("Gmünd é") << "1";
}

// Besides the parsed fields, checks for one POST to /api/extract-code with the message wrapped as
// {"message": ...}, and a log that starts with the init line, contains a Debug length line and
// ends with the success line.
void AIOTPParserTest::answerWithCodeIsParsedOTP() {
    QFETCH(QByteArray, answer);
    QFETCH(QString, service);
    QFETCH(QString, code);
    HttpTestServer server;
    answerWith(server, answer);
    auto parser = parserFor(server.baseURL());

    const auto parsed = parser.parseMessage("Your code is 123456");
    QVERIFY(parsed);
    // service is optional in the result, so even the empty-service row must compare as a present
    // empty string and not as nullopt.
    QCOMPARE(parsed->service, std::optional<std::string>(service.toStdString()));
    QCOMPARE(parsed->code, code.toStdString());
    QCOMPARE(server.requests().first().body, QByteArray(R"({"message":"Your code is 123456"})"));
    QCOMPARE(server.requests().first().target, QByteArray("/api/extract-code"));

    const auto lines = logs.lines();
    QCOMPARE(lines.first(), initLine);
    QVERIFY(
        lines.contains(QStringLiteral("Debug: AIOTPParser.parseMessage: Processing message of length 19")));
    QCOMPARE(lines.last(), QStringLiteral("Debug: AIOTPParser.parseMessage: Successfully parsed message"));
}

// A missing, null or empty code all count as no code, whatever the service holds.
void AIOTPParserTest::answerWithoutCodeIsNothing_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("code missing") << QByteArray(R"({"service":"Google"})");
    QTest::newRow("code null") << QByteArray(R"({"service":"Google","code":null})");
    QTest::newRow("code empty") << QByteArray(R"({"service":"Google","code":""})");
    QTest::newRow("everything empty") << QByteArray(R"({"service":"","code":""})");
}

void AIOTPParserTest::answerWithoutCodeIsNothing() {
    QFETCH(QByteArray, answer);
    HttpTestServer server;
    answerWith(server, answer);
    auto parser = parserFor(server.baseURL());

    // An answer without a code is not an error: the result is nullopt, and the no-code line comes
    // last.
    QCOMPARE(parser.parseMessage("hello there"), std::nullopt);
    QCOMPARE(logs.lines().last(), noCodeLine);
}

// The logged length counts user-perceived characters, not bytes or code points. Each row gives raw
// UTF-8 bytes and the count expected; for example "a\r\nb" is 3: a, the CR LF pair, and b.
void AIOTPParserTest::lengthCountsUserPerceivedCharacters_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("length");
    QTest::newRow("ASCII") << QByteArray("code 42") << 7;
    // Whitespace-only text is not treated as empty: it is counted as 3 and sent.
    QTest::newRow("spaces only are sent") << QByteArray("   ") << 3;
    QTest::newRow("emoji with skin-tone modifier") << QByteArray("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd") << 1;
    QTest::newRow("letter with combining accent") << QByteArray("e\xcc\x81") << 1;
    QTest::newRow("flag and text") << QByteArray("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa ok") << 4;
    QTest::newRow("CR LF is one character") << QByteArray("a\r\nb") << 3;
}

void AIOTPParserTest::lengthCountsUserPerceivedCharacters() {
    QFETCH(QByteArray, message);
    QFETCH(int, length);
    HttpTestServer server;
    // The answer has no code, so every row returns nullopt, and the case checks only the length
    // line and the body sent.
    answerWith(server, R"({"service":"s"})");
    auto parser = parserFor(server.baseURL());

    QCOMPARE(parser.parseMessage(message.toStdString()), std::nullopt);
    QVERIFY(logs.lines().contains(
        QStringLiteral("Debug: AIOTPParser.parseMessage: Processing message of length %1").arg(length)));
    // Sent whole and unchanged.
    const auto sent = nlohmann::json::parse(server.requests().first().body.toStdString());
    // The body, parsed back, must hold the input bytes exactly, so multi-byte sequences reach the
    // service unchanged.
    QCOMPARE(sent.at("message").get<std::string>(), message.toStdString());
}

// Every failed call must surface as AIOTPParserError::apiError. Its payload is either the generic
// what() of the matching APIError or libcurl's message for the transport code. clientLine is the
// APIClient's detailed line, and parserLine is the prefix of the parser's last line: "API error"
// for APIError cases and "Unexpected error" for transport failures.
void AIOTPParserTest::failedCallIsApiErrorWithGenericDescription_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("description"); // what the thrown apiError carries
    QTest::addColumn<QString>("clientLine");  // the client's own line; empty for a transport failure
    QTest::addColumn<QString>("parserLine");
    const QString apiLine = QStringLiteral("Error: AIOTPParser.parseMessage: API error - ");
    const QString unexpectedLine = QStringLiteral("Error: AIOTPParser.parseMessage: Unexpected error - ");
    QTest::newRow("status 500 with a body")
        << "500" << APIError::httpError(500, "secret detail").what()
        << "Error: APIClient.post: HTTP error 500 - secret detail" << apiLine;
    // The empty detail is enough here, because only the generic what() text of decodingError is
    // compared.
    QTest::newRow("code without service") << "no service" << APIError::decodingError("").what()
                                          << "Error: APIClient.post: Failed to decode response - " << apiLine;
    QTest::newRow("invalid base URL")
        << "invalid URL" << APIError::invalidURL().what() << "Error: APIClient.post: Invalid URL" << apiLine;
    // The expectation is looked up through CurlLibrary, so it matches the libcurl text at run
    // time.
    QTest::newRow("closed port") << "closed" << CurlLibrary::load()->easyStrerror(CURLE_COULDNT_CONNECT) << ""
                                 << unexpectedLine;
    QTest::newRow("time-out") << "silent" << CurlLibrary::load()->easyStrerror(CURLE_OPERATION_TIMEDOUT) << ""
                              << unexpectedLine;
}

// Each scenario sets up one failure: a 500 text answer, an answer without service, an unusable
// base URL, a destroyed server whose port is then closed, or a handler that never answers, so the
// 1-second time-out fires.
void AIOTPParserTest::failedCallIsApiErrorWithGenericDescription() {
    QFETCH(QString, scenario);
    QFETCH(QString, description);
    QFETCH(QString, clientLine);
    QFETCH(QString, parserLine);
    // The server is held by pointer so the closed-port scenario can destroy it after its URL has
    // been taken.
    auto server = std::make_unique<HttpTestServer>();
    // Copied before any reset, so the closed-port scenario still aims at the port the server used.
    auto baseURL = server->baseURL();
    if (scenario == QLatin1String("500"))
        server->setHandler(
            [](const test::HttpRequest&) { return HttpResponse::plain(500, "secret detail"); });
    else if (scenario == QLatin1String("no service"))
        answerWith(*server, R"({"code":"123456"})");
    else if (scenario == QLatin1String("invalid URL"))
        baseURL = QStringLiteral("not a url");
    else if (scenario == QLatin1String("closed"))
        server.reset();
    else
        server->setHandler([](const test::HttpRequest&) { return HttpResponse::neverAnswer(); });
    // A short time-out keeps the test quick; the product waits 60 seconds.
    auto parser = parserFor(baseURL, std::chrono::milliseconds(1000));

    const auto error = failureOf(parser, "Your code is 123456");
    QVERIFY(error);
    // All five scenarios, transport failures included, end in this same case.
    QCOMPARE(error->errorCase(), AIOTPParserError::Case::apiError);
    QCOMPARE(QString::fromStdString(error->payload()), description);
    // Neither the carried description nor the error's own text repeats what the service said.
    for (const auto* detail : {"500", "secret detail", "Failed to decode"}) {
        QVERIFY(!description.contains(QLatin1String(detail)));
        QVERIFY(!QString::fromUtf8(error->what()).contains(QLatin1String(detail)));
    }

    const auto lines = logs.lines();
    // The parser's last line is its prefix followed by the same description it throws.
    QCOMPARE(lines.last(), parserLine + description);
    // The client's detailed line comes just before; a transport failure has none.
    if (clientLine.isEmpty())
        QCOMPARE(lines.at(lines.size() - 2),
                 QStringLiteral("Debug: APIClient.post: Request payload prepared"));
    else
        QVERIFY2(lines.at(lines.size() - 2).startsWith(clientLine), qPrintable(lines.join('\n')));
}

// An empty message fails as invalidMessage before any request: only the init and error lines are
// logged, and the server sees no connection.
void AIOTPParserTest::emptyMessageIsRefusedWithoutRequest() {
    HttpTestServer server;
    auto parser = parserFor(server.baseURL());

    const auto error = failureOf(parser, "");
    QVERIFY(error);
    QCOMPARE(error->errorCase(), AIOTPParserError::Case::invalidMessage);
    QCOMPARE(
        logs.lines(),
        QStringList({initLine, QStringLiteral("Error: AIOTPParser.parseMessage: Empty message received")}));
    QCOMPARE(server.connectionCount(), 0);
}

QTEST_GUILESS_MAIN(AIOTPParserTest)
#include "tst_aiotpparser.moc"
