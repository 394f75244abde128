// The request-head parser and the handshake answer, without sockets.
#include "WebSocket/HandshakeParser.h"
#include "WebSocket/HandshakeRequest.h"
#include "WebSocket/HandshakeResponse.h"

#include <QTest>

using namespace pinlet;

namespace {

// A complete upgrade head of seven header lines closed by an empty line. Other tests build their
// variants from it with QByteArray::replace, so any text they replace, such as "GET", "HTTP/1.1"
// or "Version: 13", must keep appearing in it exactly once.
const QByteArray chromeHandshake = "GET /some/path?x=1 HTTP/1.1\r\n"
                                   "Host: 127.0.0.1:9234\r\n"
                                   "Connection: Upgrade\r\n"
                                   "Upgrade: websocket\r\n"
                                   "Origin: chrome-extension://ncgckpgimoclakgkmdfoopgibdocgjge\r\n"
                                   "Sec-WebSocket-Version: 13\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                   "User-Agent: Mozilla/5.0 Chrome/156.0.0.0 Safari/537.36\r\n"
                                   "\r\n";

// Feeds the whole head in one call and returns the parser's request without checking the state
// that feed reported. It is used only on heads that other tests show parse completely.
HandshakeRequest parse(const QByteArray& head) {
    HandshakeParser parser;
    parser.feed(head);
    return parser.request();
}

} // namespace

class WebSocketHandshakeTest : public QObject {
    Q_OBJECT
private slots:
    void parsesAHeadFedInAnyPieces_data();
    void parsesAHeadFedInAnyPieces();
    void looksHeadersUpByNameIgnoringCase();
    void stopsAtTheEndOfTheHead();
    void refusesHeadsItCannotRead_data();
    void refusesHeadsItCannotRead();
    void capsTheHeadSize();

    void computesTheAcceptKeyOfTheRFC();
    void answersEachKindOfRequest_data();
    void answersEachKindOfRequest();
    void writesTheSwitchingProtocolsAnswer();
    void writesRefusalsWithTheirBody();
};

void WebSocketHandshakeTest::parsesAHeadFedInAnyPieces_data() {
    QTest::addColumn<int>("chunk");
    // A chunk of 0 stands for "no splitting": the test body turns it into a step as long as the
    // whole head.
    QTest::newRow("whole") << 0;
    QTest::newRow("one byte at a time") << 1;
    QTest::newRow("seven bytes at a time") << 7;
}

void WebSocketHandshakeTest::parsesAHeadFedInAnyPieces() {
    QFETCH(int, chunk);
    HandshakeParser parser;
    // For example, with a chunk of 7 the loop makes one feed per 7 bytes, and the std::min below
    // clips the last slice to whatever is left. With a chunk of 0 the step equals the head's size,
    // so the loop runs once.
    const qsizetype step = chunk > 0 ? chunk : chromeHandshake.size();
    HandshakeParser::State state = HandshakeParser::State::incomplete;
    for (qsizetype at = 0; at < chromeHandshake.size(); at += step) {
        // The check runs before each feed, so every piece but the last must leave the parser
        // incomplete. The parser may report complete only once the closing empty line has arrived,
        // however the bytes are cut.
        QCOMPARE(state, HandshakeParser::State::incomplete);
        state = parser.feed(
            QByteArrayView(chromeHandshake).sliced(at, std::min(step, chromeHandshake.size() - at)));
    }
    QCOMPARE(state, HandshakeParser::State::complete);
    const HandshakeRequest& request = parser.request();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/some/path?x=1"));
    QCOMPARE(request.httpMajor, 1);
    QCOMPARE(request.httpMinor, 1);
    // The seven are Host, Connection, Upgrade, Origin, Sec-WebSocket-Version, Sec-WebSocket-Key
    // and User-Agent. The request line is not counted as a header.
    QCOMPARE(request.headers.size(), 7);
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0 Chrome/156.0.0.0 Safari/537.36"));
    // Nothing follows the empty line, so nothing is left over for a frame reader.
    QVERIFY(parser.remainder().isEmpty());
}

void WebSocketHandshakeTest::looksHeadersUpByNameIgnoringCase() {
    // Origin appears twice, in different cases, and X-Blank has spaces on both sides of its value.
    // This shows that lookups match names in any case, that the first of two duplicates wins, and
    // that a value is trimmed at both ends.
    const HandshakeRequest request = parse("GET / HTTP/1.1\r\n"
                                           "oRiGiN: first\r\n"
                                           "X-Blank:   padded value  \r\n"
                                           "Origin: second\r\n"
                                           "\r\n");
    QCOMPARE(request.header("Origin"), QByteArray("first"));
    QCOMPARE(request.header("ORIGIN"), QByteArray("first"));
    QCOMPARE(request.header("x-blank"), QByteArray("padded value"));
    // A header that is absent yields std::nullopt rather than an empty array, so callers can tell
    // "missing" apart from "empty".
    QCOMPARE(request.header("User-Agent"), std::nullopt);
}

void WebSocketHandshakeTest::stopsAtTheEndOfTheHead() {
    HandshakeParser parser;
    // These bytes arrive in the same feed as the head. The explicit length of 11 fixes how many
    // are taken from the literal.
    const QByteArray frame("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11);
    QCOMPARE(parser.feed(chromeHandshake + frame), HandshakeParser::State::complete);
    // The parser stops right after the empty line and keeps everything after it in remainder(),
    // for whatever reads frames next.
    QCOMPARE(parser.remainder(), frame);

    // A body is not read either: a refused POST is answered as soon as its head is in.
    HandshakeParser post;
    // The head declares a 100-byte body, yet only a few bytes follow it. The parser still reports
    // complete, because it never waits for a body.
    QCOMPARE(post.feed("POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\npartial body"),
             HandshakeParser::State::complete);
    QCOMPARE(post.request().method, QByteArray("POST"));
}

void WebSocketHandshakeTest::refusesHeadsItCannotRead_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    // Heads the parser cannot read fail with 400. A request line naming HTTP/1.2 or HTTP/2.0 fails
    // with 505 already in the parser, while HTTP/1.0 passes the parser and is refused later, in
    // the row for it in answersEachKindOfRequest_data.
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00 hello\r\n\r\n") << 400;
    QTest::newRow("header line without a colon") << QByteArray("GET / HTTP/1.1\r\nNoColon\r\n\r\n") << 400;
    QTest::newRow("method with a character no token has")
        << QByteArray("GE(T / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n") << 400;
    QTest::newRow("no method") << QByteArray(" / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n") << 400;
    QTest::newRow("HTTP/1.2") << QByteArray("GET / HTTP/1.2\r\nUpgrade: websocket\r\n\r\n") << 505;
    QTest::newRow("HTTP/2 preface") << QByteArray("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") << 505;
}

void WebSocketHandshakeTest::refusesHeadsItCannotRead() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    HandshakeParser parser;
    // The failure has to show up on the same feed that delivered the broken head, and
    // failureStatus() then gives the HTTP status the answer will carry.
    QCOMPARE(parser.feed(head), HandshakeParser::State::failed);
    QCOMPARE(parser.failureStatus(), status);
}

void WebSocketHandshakeTest::capsTheHeadSize() {
    // Each filler line is 10 + 1000 + 2 = 1012 bytes. Starting from the 16-byte request line, the
    // loop stops after 16 fillers at 16208 bytes, the first size not below 15360.
    const QByteArray longHeader = "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
    QByteArray head = "GET / HTTP/1.1\r\n";
    while (head.size() < 15 * 1024)
        head += longHeader;

    // The argument caps the head at 16384 bytes, and 16208 plus the final CRLF, 16210 bytes, fits
    // under it.
    HandshakeParser fits(16 * 1024);
    QCOMPARE(fits.feed(head + "\r\n"), HandshakeParser::State::complete);

    HandshakeParser tooLong(16 * 1024);
    HandshakeParser::State state = HandshakeParser::State::incomplete;
    // The first feed of 16208 bytes is still incomplete, and the second, adding 1012 bytes, brings
    // the total to 17220 bytes, past the cap. The bound of 10 feeds only keeps the loop finite if
    // the cap were never enforced.
    for (int i = 0; i < 10 && state == HandshakeParser::State::incomplete; ++i)
        state = tooLong.feed(i == 0 ? head : longHeader);
    QCOMPARE(state, HandshakeParser::State::failed);
    QCOMPARE(tooLong.failureStatus(), 431);
}

void WebSocketHandshakeTest::computesTheAcceptKeyOfTheRFC() {
    // acceptKey is compared against a fixed expected value for this key. The 101 answer below
    // carries the same value.
    QCOMPARE(HandshakeResponse::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="),
             QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

void WebSocketHandshakeTest::answersEachKindOfRequest_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");
    // Only the head's content matters, not its path: the base head's target is "/some/path?x=1".
    QTest::newRow("handshake, any path") << chromeHandshake << 101;
    QTest::newRow("upgrade in capitals, listed with another")
        << QByteArray(chromeHandshake).replace("Upgrade: websocket", "Upgrade: h2c, WEBSOCKET") << 101;
    // Without a websocket upgrade the answer is 404 whatever the method. The rows with POST and
    // FOO show that the method is not looked at in that case.
    QTest::newRow("no upgrade") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n") << 404;
    QTest::newRow("upgrade to something else")
        << QByteArray(chromeHandshake).replace("Upgrade: websocket", "Upgrade: h2c") << 404;
    QTest::newRow("POST without upgrade")
        << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 404;
    // Once an upgrade is asked for, the method must be exactly "GET" in that case. POST, FOO,
    // DESCRIBE and lower-case "get" all get 405.
    QTest::newRow("POST handshake") << QByteArray(chromeHandshake).replace("GET", "POST") << 405;
    QTest::newRow("handshake with a method of no standard")
        << QByteArray(chromeHandshake).replace("GET", "FOO") << 405;
    QTest::newRow("handshake with get in lower case")
        << QByteArray(chromeHandshake).replace("GET", "get") << 405;
    QTest::newRow("handshake with an RTSP method")
        << QByteArray(chromeHandshake).replace("GET", "DESCRIBE") << 405;
    QTest::newRow("method of no standard without upgrade")
        << QByteArray("FOO / HTTP/1.1\r\nHost: x\r\n\r\n") << 404;
    // Empty lines in front of the request line are skipped by the parser rather than refused.
    QTest::newRow("empty lines before the request line") << "\r\n\r\n" + chromeHandshake << 101;
    // HTTP/1.0 passes the parser, but a handshake needs 1.1, so the answer built from it is 505.
    QTest::newRow("HTTP/1.0 handshake") << QByteArray(chromeHandshake).replace("HTTP/1.1", "HTTP/1.0") << 505;
    // A missing key and an empty key are both 400.
    QTest::newRow("no key") << QByteArray(chromeHandshake).replace("Sec-WebSocket-Key", "X-Other") << 400;
    QTest::newRow("empty key") << QByteArray(chromeHandshake).replace("dGhlIHNhbXBsZSBub25jZQ==", "") << 400;
    // Any version other than 13, or none at all, is 501.
    QTest::newRow("version 8") << QByteArray(chromeHandshake).replace("Version: 13", "Version: 8") << 501;
    QTest::newRow("no version") << QByteArray(chromeHandshake).replace("Sec-WebSocket-Version: 13\r\n", "")
                                << 501;
    // The checks come in a fixed order: the first that fails names the status.
    QTest::newRow("POST, HTTP/1.0, no key") << QByteArray(chromeHandshake)
                                                   .replace("GET", "POST")
                                                   .replace("HTTP/1.1", "HTTP/1.0")
                                                   .replace("Sec-WebSocket-Key", "X-Other")
                                            << 405;
}

void WebSocketHandshakeTest::answersEachKindOfRequest() {
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    HandshakeParser parser;
    // Every row has to parse completely, so the status compared next comes from
    // HandshakeResponse::forRequest and not from the parser.
    QCOMPARE(parser.feed(head), HandshakeParser::State::complete);
    QCOMPARE(HandshakeResponse::forRequest(parser.request()).status(), status);
}

void WebSocketHandshakeTest::writesTheSwitchingProtocolsAnswer() {
    const QByteArray answer = HandshakeResponse::forRequest(parse(chromeHandshake)).toBytes();
    // The comparison is byte for byte, so the order of the three headers is fixed. The 101 answer
    // carries no Content-Length.
    QCOMPARE(answer, QByteArray("HTTP/1.1 101 Switching Protocols\r\n"
                                "Connection: Upgrade\r\n"
                                "Upgrade: websocket\r\n"
                                "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
                                "\r\n"));
}

void WebSocketHandshakeTest::writesRefusalsWithTheirBody() {
    const QByteArray noKey = HandshakeResponse::forRequest(
                                 parse(QByteArray(chromeHandshake).replace("Sec-WebSocket-Key", "X-Other")))
                                 .toBytes();
    QVERIFY2(noKey.startsWith("HTTP/1.1 400 Bad Request\r\n"), noKey.constData());
    // 24 is the length of the body "Websocket key is missing": 9 + 1 + 3 + 1 + 2 + 1 + 7 bytes.
    QVERIFY(noKey.contains("\r\nContent-Length: 24\r\n"));
    QVERIFY(noKey.endsWith("\r\n\r\nWebsocket key is missing"));

    const QByteArray notFound = HandshakeResponse::forRequest(parse("GET / HTTP/1.1\r\n\r\n")).toBytes();
    QVERIFY(notFound.startsWith("HTTP/1.1 404 Not Found\r\n"));
    // A 404 carries an empty body and still states Content-Length: 0.
    QVERIFY(notFound.endsWith("\r\nContent-Length: 0\r\n\r\n"));
}

// No application object is created here, which is enough because no sockets or event loop are used
// in this file.
QTEST_APPLESS_MAIN(WebSocketHandshakeTest)
#include "tst_websockethandshake.moc"
