// The frame writer and the frame decoder, without sockets: RFC 6455's own examples, every way a
// peer may legally split and mask its messages, and every rule whose breach must end the
// connection with a particular status.
#include "WebSocket/WebSocketFrame.h"
#include "WebSocket/WebSocketFrameDecoder.h"

#include <QTest>

using namespace pinlet;
using Opcode = WebSocketFrame::Opcode;
using Kind = WebSocketFrameDecoder::Event::Kind;

namespace {

// The masking key from the RFC 6455 examples, so the masked rows can be checked byte for byte
// against the published frames.
const WebSocketFrame::MaskKey rfcMask{0x37, 0xfa, 0x21, 0x3d};

// Takes ints so byte values above 0x7f can be written as plain hex literals; each value is cut
// down to a char.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// Appends the input in slices of `chunk` bytes and drains every ready event after each slice. A
// chunk of 0 means the whole input in one append. The last slice is what remains: 11 bytes in
// chunks of 3 go in as 3, 3, 3 and 2.
std::vector<WebSocketFrameDecoder::Event> decodeAll(WebSocketFrameDecoder& decoder, const QByteArray& input,
                                                    qsizetype chunk = 0) {
    std::vector<WebSocketFrameDecoder::Event> events;
    // With an empty input the loop below never runs, so no event comes back.
    const qsizetype step = chunk > 0 ? chunk : std::max<qsizetype>(input.size(), 1);
    for (qsizetype at = 0; at < input.size(); at += step) {
        decoder.append(QByteArrayView(input).sliced(at, std::min(step, input.size() - at)));
        while (auto event = decoder.next())
            events.push_back(*event);
    }
    return events;
}

} // namespace

// Each `_data` slot declares columns and adds rows. Qt Test then runs the slot of the same name
// once per row, and that slot reads the row with QFETCH.
class WebSocketFrameTest : public QObject {
    Q_OBJECT
private slots:
    void encodesTheExamplesOfTheRFC_data();
    void encodesTheExamplesOfTheRFC();
    void encodesLengthsAtTheFormBoundaries_data();
    void encodesLengthsAtTheFormBoundaries();

    void decodesMessagesHoweverTheyArrive_data();
    void decodesMessagesHoweverTheyArrive();
    void deliversControlFramesBetweenFragments();
    void decodesCloseFrames_data();
    void decodesCloseFrames();
    void acceptsTheLargestMessageAndRefusesOneByteMore_data();
    void acceptsTheLargestMessageAndRefusesOneByteMore();
    void failsOnFramesThatBreakTheRules_data();
    void failsOnFramesThatBreakTheRules();
    void readsNothingAfterAFailure();

    void validatesUTF8_data();
    void validatesUTF8();
};

void WebSocketFrameTest::encodesTheExamplesOfTheRFC_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    // RFC 6455 section 5.7.
    QTest::newRow("unmasked text") << WebSocketFrame::encode(Opcode::text, "Hello")
                                   << bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f});
    // 0x85 is the mask bit plus length 5. The four key bytes follow, then "Hello" XORed with the
    // key, repeating every four bytes.
    QTest::newRow("masked text") << WebSocketFrame::encode(Opcode::text, "Hello", true, rfcMask)
                                 << bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
    // Passing false clears FIN (0x01 rather than 0x81). The rows that leave the flag out come out
    // with FIN set (0x81, 0x80, 0x89).
    QTest::newRow("first fragment") << WebSocketFrame::encode(Opcode::text, "Hel", false)
                                    << bytes({0x01, 0x03, 0x48, 0x65, 0x6c});
    QTest::newRow("last fragment") << WebSocketFrame::encode(Opcode::continuation, "lo")
                                   << bytes({0x80, 0x02, 0x6c, 0x6f});
    QTest::newRow("ping") << WebSocketFrame::encode(Opcode::ping, "Hello")
                          << bytes({0x89, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f});
    // The close payload is the status in two big-endian bytes: 0x03e9 is 1001.
    QTest::newRow("close 1001") << WebSocketFrame::encodeClose(WebSocketFrame::goingAway)
                                << bytes({0x88, 0x02, 0x03, 0xe9});
}

void WebSocketFrameTest::encodesTheExamplesOfTheRFC() {
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    // Comparing space-separated hex makes a mismatch print as readable byte lists.
    QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
}

void WebSocketFrameTest::encodesLengthsAtTheFormBoundaries_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("header");
    // 125 is the largest length held in the 7-bit field. 126 switches to the 0x7e marker plus a
    // 16-bit length, and 65536 to 0x7f plus an 8-byte length. The headers are 2, 4 and 10 bytes
    // long.
    QTest::newRow("125, 7-bit") << 125 << bytes({0x82, 0x7d});
    QTest::newRow("126, 16-bit") << 126 << bytes({0x82, 0x7e, 0x00, 0x7e});
    QTest::newRow("256, 16-bit (RFC)") << 256 << bytes({0x82, 0x7e, 0x01, 0x00});
    QTest::newRow("65535, 16-bit") << 65535 << bytes({0x82, 0x7e, 0xff, 0xff});
    QTest::newRow("65536, 64-bit (RFC)") << 65536 << bytes({0x82, 0x7f, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00});
}

void WebSocketFrameTest::encodesLengthsAtTheFormBoundaries() {
    QFETCH(int, length);
    QFETCH(QByteArray, header);
    const QByteArray payload(length, 'x');
    const QByteArray frame = WebSocketFrame::encode(Opcode::binary, payload);
    QCOMPARE(frame.left(header.size()).toHex(' '), header.toHex(' '));
    // These frames are unmasked, so header plus payload must be the whole frame.
    QCOMPARE(frame.size(), header.size() + length);

    // The same frame must also decode back to a single event with the original payload.
    WebSocketFrameDecoder decoder;
    const auto events = decodeAll(decoder, frame);
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].payload, payload);
}

void WebSocketFrameTest::decodesMessagesHoweverTheyArrive_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<QByteArray>>("texts");

    const QByteArray hello = WebSocketFrame::encode(Opcode::text, "Hello", true, rfcMask);
    QTest::newRow("masked") << hello << 0 << QList<QByteArray>{"Hello"};
    QTest::newRow("unmasked") << WebSocketFrame::encode(Opcode::text, "Hello") << 0
                              << QList<QByteArray>{"Hello"};
    // One-byte reads put every boundary inside the header, the key or the payload.
    QTest::newRow("one byte at a time") << hello << 1 << QList<QByteArray>{"Hello"};
    QTest::newRow("two messages in one read")
        << hello + WebSocketFrame::encode(Opcode::text, "again") << 0 << QList<QByteArray>{"Hello", "again"};

    // The middle fragment is empty and unmasked between two masked ones. It must add nothing and
    // must not end the message.
    const QByteArray fragmented = WebSocketFrame::encode(Opcode::text, "Hel", false, rfcMask) +
                                  WebSocketFrame::encode(Opcode::continuation, "", false) +
                                  WebSocketFrame::encode(Opcode::continuation, "lo", true, rfcMask);
    QTest::newRow("fragmented, mixed masking") << fragmented << 0 << QList<QByteArray>{"Hello"};
    // Three-byte reads split the headers and masking keys of the fragments.
    QTest::newRow("fragmented, split in threes") << fragmented << 3 << QList<QByteArray>{"Hello"};

    // "€" (E2 82 AC) split across two fragments: neither half is valid UTF-8, the message is.
    const QByteArray euro = WebSocketFrame::encode(Opcode::text, "\xE2\x82", false) +
                            WebSocketFrame::encode(Opcode::continuation, "\xAC");
    QTest::newRow("character split across fragments") << euro << 0 << QList<QByteArray>{"\xE2\x82\xAC"};

    // 70,000 exceeds 65,535, so this frame needs the 64-bit length form.
    const QByteArray big(70'000, 'b');
    QTest::newRow("64-bit length, masked, in 1000-byte reads")
        << WebSocketFrame::encode(Opcode::text, big, true, rfcMask) << 1000 << QList<QByteArray>{big};
    // An empty message still yields one event with an empty payload.
    QTest::newRow("empty text") << WebSocketFrame::encode(Opcode::text, "") << 0 << QList<QByteArray>{""};
}

void WebSocketFrameTest::decodesMessagesHoweverTheyArrive() {
    QFETCH(QByteArray, input);
    QFETCH(int, chunk);
    QFETCH(QList<QByteArray>, texts);
    WebSocketFrameDecoder decoder;
    const auto events = decodeAll(decoder, input, chunk);
    QVERIFY(!decoder.hasFailed());
    QCOMPARE(events.size(), size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QCOMPARE(events[size_t(i)].kind, Kind::text);
        QCOMPARE(events[size_t(i)].payload, texts[i]);
    }
}

// Ping and pong arrive between the first and last fragment of a binary message. They must come out
// first and in order. The message follows only once its final continuation completes it, with both
// fragments joined into four bytes.
void WebSocketFrameTest::deliversControlFramesBetweenFragments() {
    const QByteArray input =
        WebSocketFrame::encode(Opcode::binary, QByteArray("\x00\x01", 2), false, rfcMask) +
        WebSocketFrame::encode(Opcode::ping, "are you there", true, rfcMask) +
        WebSocketFrame::encode(Opcode::pong, "") +
        WebSocketFrame::encode(Opcode::continuation, QByteArray("\xff\x00", 2), true, rfcMask);
    WebSocketFrameDecoder decoder;
    const auto events = decodeAll(decoder, input, 2);
    QVERIFY(!decoder.hasFailed());
    QCOMPARE(events.size(), size_t(3));
    QCOMPARE(events[0].kind, Kind::ping);
    QCOMPARE(events[0].payload, QByteArray("are you there"));
    QCOMPARE(events[1].kind, Kind::pong);
    QCOMPARE(events[2].kind, Kind::binary);
    QCOMPARE(events[2].payload, QByteArray("\x00\x01\xff\x00", 4));
}

// An empty close payload reports noStatusReceived and no reason. The private 4000 code passes
// through as is.
void WebSocketFrameTest::decodesCloseFrames_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("no status") << WebSocketFrame::encode(Opcode::close, "")
                               << int(WebSocketFrame::noStatusReceived) << QByteArray();
    QTest::newRow("1000 with reason")
        << WebSocketFrame::encodeClose(1000, "bye", rfcMask) << 1000 << QByteArray("bye");
    QTest::newRow("1001") << WebSocketFrame::encodeClose(1001) << 1001 << QByteArray();
    QTest::newRow("private 4000") << WebSocketFrame::encodeClose(4000) << 4000 << QByteArray();
}

void WebSocketFrameTest::decodesCloseFrames() {
    QFETCH(QByteArray, frame);
    QFETCH(int, code);
    QFETCH(QByteArray, reason);
    WebSocketFrameDecoder decoder;
    const auto events = decodeAll(decoder, frame);
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].kind, Kind::close);
    QCOMPARE(int(events[0].closeCode), code);
    QCOMPARE(events[0].payload, reason);
}

void WebSocketFrameTest::acceptsTheLargestMessageAndRefusesOneByteMore_data() {
    QTest::addColumn<bool>("fragmented");
    QTest::newRow("one frame") << false;
    QTest::newRow("two fragments") << true;
}

void WebSocketFrameTest::acceptsTheLargestMessageAndRefusesOneByteMore() {
    QFETCH(bool, fragmented);
    // 10,485,760 is 10 × 1024 × 1024 bytes. The decoder is built with this limit and must accept
    // exactly that many bytes.
    constexpr qsizetype limit = 10'485'760;
    const QByteArray largest(limit, 'a');
    auto message = [&](const QByteArray& payload) {
        if (!fragmented)
            return WebSocketFrame::encode(Opcode::binary, payload, true, rfcMask);
        const qsizetype half = payload.size() / 2;
        return WebSocketFrame::encode(Opcode::binary, payload.left(half), false, rfcMask) +
               WebSocketFrame::encode(Opcode::continuation, payload.mid(half), true, rfcMask);
    };

    WebSocketFrameDecoder decoder(limit);
    // The frame is fed in 64 KiB reads, so it is assembled over many appends.
    auto events = decodeAll(decoder, message(largest), 64 * 1024);
    QVERIFY(!decoder.hasFailed());
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(events[0].payload.size(), limit);

    // One byte more fails as soon as the frame header that exceeds the limit is read, before
    // its payload arrives.
    const QByteArray tooBig = message(largest + 'a');
    WebSocketFrameDecoder strict(limit);
    // Unfragmented, the header is 2 bytes, an 8-byte length and a 4-byte key: 14 bytes.
    // Fragmented, the first fragment holds (limit + 1) / 2 = 5,242,880 bytes and stays under the
    // limit. Cutting the second fragment's payload of 5,242,881 bytes off the end leaves
    // everything up to the end of its header, which takes the total over the limit.
    const qsizetype headerEnd = fragmented ? tooBig.size() - (limit + 1 - (limit + 1) / 2) : 14;
    events = decodeAll(strict, tooBig.left(headerEnd));
    QVERIFY(events.empty());
    QVERIFY(strict.hasFailed());
    QCOMPARE(int(strict.failure()->closeCode), int(WebSocketFrame::messageTooBig));
}

void WebSocketFrameTest::failsOnFramesThatBreakTheRules_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("closeCode");
    // The status codes are copied to int because the column type is int.
    const int protocolError = WebSocketFrame::protocolError;
    const int invalidPayload = WebSocketFrame::invalidPayload;

    // 0xC1 sets RSV1 with no extension agreed. Opcodes 3 and 11 are reserved. 0x09 is a ping with
    // FIN clear.
    QTest::newRow("reserved bit") << bytes({0xC1, 0x00}) << protocolError;
    QTest::newRow("opcode 3") << bytes({0x83, 0x00}) << protocolError;
    QTest::newRow("opcode 11") << bytes({0x8B, 0x00}) << protocolError;
    QTest::newRow("fragmented ping") << bytes({0x09, 0x00}) << protocolError;
    // Control frames may carry at most 125 payload bytes, so 126 must fail.
    QTest::newRow("ping of 126 bytes")
        << WebSocketFrame::encode(Opcode::ping, QByteArray(126, 'p')) << protocolError;
    // A continuation with no message open, or a new text frame while a fragmented message is still
    // open, are both out of order.
    QTest::newRow("continuation first") << WebSocketFrame::encode(Opcode::continuation, "x") << protocolError;
    QTest::newRow("text inside a fragmented message")
        << WebSocketFrame::encode(Opcode::text, "a", false) + WebSocketFrame::encode(Opcode::text, "b")
        << protocolError;
    // The most significant bit of the 64-bit length must be zero.
    QTest::newRow("64-bit length with top bit")
        << bytes({0x82, 0x7f, 0x80, 0, 0, 0, 0, 0, 0, 0}) << protocolError;
    // A close payload of one byte cannot hold a two-byte status.
    QTest::newRow("close with one byte") << bytes({0x88, 0x01, 0x03}) << protocolError;
    // 1005 may only be reported locally, never sent. 999 and 2000 are codes the decoder refuses on
    // the wire.
    QTest::newRow("close 1005 on the wire") << WebSocketFrame::encodeClose(1005) << protocolError;
    QTest::newRow("close 999") << WebSocketFrame::encodeClose(999) << protocolError;
    QTest::newRow("close 2000") << WebSocketFrame::encodeClose(2000) << protocolError;
    // Bad UTF-8 in a text message or a close reason ends with invalidPayload rather than
    // protocolError.
    QTest::newRow("close reason not UTF-8") << WebSocketFrame::encodeClose(1000, "\xff") << invalidPayload;
    QTest::newRow("text not UTF-8") << WebSocketFrame::encode(Opcode::text, "ok \xc0\xaf") << invalidPayload;
    // "\xed" alone is only an unfinished sequence. Joined with "\xa0\x80" it encodes a surrogate,
    // so this failure can only be found across fragments.
    QTest::newRow("fragmented text not UTF-8") << WebSocketFrame::encode(Opcode::text, "\xed", false) +
                                                      WebSocketFrame::encode(Opcode::continuation, "\xa0\x80")
                                               << invalidPayload;
}

void WebSocketFrameTest::failsOnFramesThatBreakTheRules() {
    QFETCH(QByteArray, input);
    QFETCH(int, closeCode);
    WebSocketFrameDecoder decoder;
    const auto events = decodeAll(decoder, input);
    // No event may be delivered before the failure, even when an earlier fragment was itself well
    // formed.
    QVERIFY(events.empty());
    QVERIFY(decoder.hasFailed());
    QCOMPARE(int(decoder.failure()->closeCode), closeCode);
}

// After a failure, next() returns nothing. This holds both for valid frames already buffered
// behind the bad one and for frames appended later.
void WebSocketFrameTest::readsNothingAfterAFailure() {
    WebSocketFrameDecoder decoder;
    decoder.append(bytes({0xC1, 0x00}) + WebSocketFrame::encode(Opcode::text, "after"));
    QVERIFY(!decoder.next());
    decoder.append(WebSocketFrame::encode(Opcode::text, "later"));
    QVERIFY(!decoder.next());
    QVERIFY(decoder.hasFailed());
}

// The expected answers follow the UTF-8 rules: NUL and U+10FFFF are valid. Overlong forms,
// surrogates, code points above U+10FFFF, F5 lead bytes, lone or bad continuation bytes, and
// sequences cut off at the end are not.
void WebSocketFrameTest::validatesUTF8_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ASCII") << QByteArray("code 123456") << true;
    QTest::newRow("two, three and four bytes") << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") << true;
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x80\x80\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80") << false;
    QTest::newRow("truncated at the end") << QByteArray("ok\xe2\x82") << false;
    QTest::newRow("bad second continuation") << QByteArray("\xe2\x82\x41") << false;
}

void WebSocketFrameTest::validatesUTF8() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(WebSocketFrameDecoder::isValidUTF8(text), valid);
}

// No application object is needed for these tests. The .moc include is required because the
// Q_OBJECT class is declared in this .cpp.
QTEST_APPLESS_MAIN(WebSocketFrameTest)
#include "tst_websocketframe.moc"
