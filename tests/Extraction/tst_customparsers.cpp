/*
 * Checks the built-in custom OTP rules and the two helpers they rest on: isInteger on single
 * words, splitWords on whole texts, and parseWithCustomParsers on sample messages paired with an
 * inferred service or none. Each data function fills a table whose rows the matching test reads
 * back through QFETCH. rulesAreInOrder then pins the length of the rule list, its order by notes
 * text and which rule requires a service.
 */
#include "Extraction/CustomOTPParser.h"

#include <QTest>

using namespace pinlet;

namespace {

// Turns the views that splitWords returns into a QStringList for QCOMPARE; each view is decoded as
// UTF-8 with its explicit size, so no view needs a terminating NUL and an empty view becomes an
// empty string.
QStringList toList(const std::vector<std::string_view>& words) {
    QStringList out;
    for (auto word : words)
        out << QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size()));
    return out;
}

std::optional<std::string> optionalService(const QString& text) {
    if (text == QLatin1String("<none>"))
        return std::nullopt;
    return text.toStdString();
}

} // namespace

class CustomParsersTest : public QObject {
    Q_OBJECT
private slots:
    void isInteger_data();
    void isInteger();
    void splitWords_data();
    void splitWords();
    void rules_data();
    void rules();
    void rulesAreInOrder();
};

void CustomParsersTest::isInteger_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("expected");
    QTest::newRow("digits") << "123456" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("plus sign") << "+42" << true;
    QTest::newRow("minus sign") << "-42" << true;
    // These rows fix the accepted range to a signed 64-bit integer: 9223372036854775807 and
    // -9223372036854775808 pass while 9223372036854775808, with the same 19 digits, fails, so a
    // word is judged by its value and not only by its count of digits.
    QTest::newRow("int64 max") << "9223372036854775807" << true;
    QTest::newRow("int64 min") << "-9223372036854775808" << true;
    QTest::newRow("above int64 max") << "9223372036854775808" << false;
    QTest::newRow("twenty digits") << "12345678901234567890" << false;
    // A lone sign, a second sign, a letter, a fraction, a final full stop or a leading space each
    // make the word fail: the whole word must be one optional sign followed by digits.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("lone plus") << "+" << false;
    QTest::newRow("lone minus") << "-" << false;
    QTest::newRow("two signs") << "+-5" << false;
    QTest::newRow("digits then letter") << "123a" << false;
    QTest::newRow("decimal fraction") << "12.5" << false;
    QTest::newRow("trailing full stop") << "123456." << false;
    QTest::newRow("leading space") << " 12" << false;
    // Only ASCII digits count; Arabic-Indic digits fail although Unicode treats them as decimal
    // digits.
    QTest::newRow("arabic-indic digits") << QString::fromUtf8("١٢٣") << false;
}

void CustomParsersTest::isInteger() {
    QFETCH(QString, word);
    QFETCH(bool, expected);
    QCOMPARE(pinlet::isInteger(word.toStdString()), expected);
}

void CustomParsersTest::splitWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("plain") << "a b c" << QStringList{"a", "b", "c"};
    QTest::newRow("no space") << "abc" << QStringList{"abc"};
    // The split is on each single space with no trimming or merging: an empty text gives one empty
    // word, and two spaces in a row leave an empty word between them.
    QTest::newRow("empty text") << "" << QStringList{""};
    QTest::newRow("double space") << "a  b" << QStringList{"a", "", "b"};
    QTest::newRow("leading and trailing") << " a " << QStringList{"", "a", ""};
    // Only the ASCII space separates words; line feeds, tabs and the no-break space U+00A0 stay
    // inside the word they touch.
    QTest::newRow("line break and tab stay inside") << "a\nb\tc d" << QStringList{"a\nb\tc", "d"};
    QTest::newRow("no-break space is not a separator")
        << QString::fromUtf8("a\u00a0b c") << QStringList{QString::fromUtf8("a\u00a0b"), "c"};
}

void CustomParsersTest::splitWords() {
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    const auto utf8 = text.toStdString();
    QCOMPARE(toList(pinlet::splitWords(utf8)), words);
}

void CustomParsersTest::rules_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("service"); // the inferred service, "<none>" for absent
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("expectedService");
    QTest::addColumn<QString>("expectedCode");

    const QString kotak =
        "482913 is the OTP for transaction of INR 1499.00 on your Kotak Bank Card ending 4521";
    // The first rule needs the inferred service to be exactly "transaction" and then reports
    // "kotak bank" with the first word as the code; with no service, another service, a first word
    // that is not an integer or too few words it finds nothing.
    QTest::newRow("kotak with transaction") << kotak << "transaction" << true << "kotak bank"
                                            << "482913";
    QTest::newRow("kotak without service") << kotak << "<none>" << false << ""
                                           << "";
    QTest::newRow("kotak other service") << kotak << "kotak bank" << false << ""
                                         << "";
    QTest::newRow("kotak first word not integer") << "OTP 482913 for transaction on your Kotak Bank Card"
                                                  << "transaction" << false << ""
                                                  << "";
    QTest::newRow("kotak too few words") << "482913 Kotak Bank Card x"
                                         << "transaction" << false << ""
                                         << "";

    // With no service given, this rule reports "Unknown"; the rows show it taking the fourth word
    // with its full stops removed, so "613.402." becomes 613402, and failing when words come
    // before the phrase, when the phrase says "is" or when the code is glued to the colon.
    QTest::newRow("colon code") << "Your verification code: 613402"
                                << "<none>" << true << "Unknown"
                                << "613402";
    QTest::newRow("colon code with words") << "Epic Games: Your verification code: 613402"
                                           << "<none>" << false << ""
                                           << "";
    QTest::newRow("colon code with final full stop") << "Your verification code: 613402."
                                                     << "<none>" << true << "Unknown"
                                                     << "613402";
    QTest::newRow("colon fourth word, full stop dropped") << "Your verification code: 613.402. Thanks"
                                                          << "<none>" << true << "Unknown"
                                                          << "613402";
    QTest::newRow("colon sentence with is") << "Your verification code is 613402"
                                            << "<none>" << false << ""
                                            << "";
    QTest::newRow("colon glued to code") << "Hi Your verification code:613402 ok"
                                         << "<none>" << false << ""
                                         << "";

    QTest::newRow("portal") << "Your portal verification code is : a8K2pQ Msg&data rates may apply"
                            << "<none>" << true << "Unknown"
                            << "a8K2pQ";
    // The phrase is matched with its exact capitals: the same message with "Portal Verification"
    // finds nothing.
    QTest::newRow("portal capitals in phrase")
        << "Your Portal Verification code is : a8K2pQ Msg&data rates may apply"
        << "<none>" << false << ""
        << "";
    QTest::newRow("portal seventh word too long") << "Your portal verification code is : a8K2pQx rates"
                                                  << "<none>" << false << ""
                                                  << "";
    // The seventh word must be six characters counted as user-perceived characters: "e" with a
    // combining acute accent counts as one, so these seven code points pass, while the seven
    // letters of "a8K2pQx" fail.
    QTest::newRow("portal six characters with an accent")
        << QString::fromUtf8("Your portal verification code is : e\u0301abcde apply") << "<none>" << true
        << "Unknown" << QString::fromUtf8("e\u0301abcde");

    const QString cater =
        "OTP to MAKE A NEW PAYMENT of GBP 250.00. Never share it, not even with Cater Allen staff 839201";
    // Whatever service is passed in these rows, the rule reports "Cater Allen"; one trailing space
    // after the code makes it find nothing.
    QTest::newRow("cater allen") << cater << "<none>" << true << "Cater Allen"
                                 << "839201";
    QTest::newRow("cater allen with any service") << cater << "transaction" << true << "Cater Allen"
                                                  << "839201";
    QTest::newRow("cater allen trailing space") << cater + " "
                                                << "<none>" << false << ""
                                                << "";
    // Without the message's opening words the rule finds nothing, even though the text still ends
    // with the staff phrase and the code.
    QTest::newRow("cater allen missing phrase") << "A NEW PAYMENT: never share with Cater Allen staff 839201"
                                                << "<none>" << false << ""
                                                << "";
    QTest::newRow("empty text") << ""
                                << "<none>" << false << ""
                                << "";
}

void CustomParsersTest::rules() {
    QFETCH(QString, message);
    QFETCH(QString, service);
    QFETCH(bool, found);
    QFETCH(QString, expectedService);
    QFETCH(QString, expectedCode);

    const auto text = message.toStdString();
    // The rules get the text as it is, not lowercased, together with the optional inferred
    // service; a result carries an optional service and the code.
    const auto result = parseWithCustomParsers(builtInCustomParsers(), text, optionalService(service));
    QCOMPARE(result.has_value(), found);
    if (found) {
        QCOMPARE(QString::fromStdString(result->service.value_or("<none>")), expectedService);
        QCOMPARE(QString::fromStdString(result->code), expectedCode);
    }
}

void CustomParsersTest::rulesAreInOrder() {
    // The order is pinned through each rule's notes text, and only the first rule names a required
    // service; the loop checks that every later one has none.
    const auto& parsers = builtInCustomParsers();
    QCOMPARE(parsers.size(), std::size_t(4));
    QCOMPARE(parsers[0].notes, std::string("Kotak Bank, includes a bunch of numbers"));
    QCOMPARE(parsers[0].requiredServiceName, std::optional<std::string>("transaction"));
    QCOMPARE(parsers[1].notes, std::string("Generic catch 1 (Epic Games, possibly others)"));
    QCOMPARE(parsers[2].notes, std::string("Portal Verification"));
    QCOMPARE(parsers[3].notes, std::string("Cater Allen's complex OTP"));
    for (std::size_t i = 1; i < parsers.size(); ++i)
        QVERIFY(!parsers[i].requiredServiceName.has_value());
}

QTEST_GUILESS_MAIN(CustomParsersTest)
#include "tst_customparsers.moc"
