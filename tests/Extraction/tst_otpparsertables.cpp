#include "Extraction/OTPParser.h"
#include "Extraction/OTPParserContants.h"
#include "Extraction/Regex.h"
#include "Extraction/UnicodeText.h"

#include <QRegularExpression>
#include <QTest>

using namespace pinlet;

namespace {

// Both types store UTF-16, so the cast only relabels the element type and no conversion happens.
// The length is counted in code units, so a surrogate pair counts as two.
icu::UnicodeString u16(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

// QString's pointer-and-size constructor copies the characters, so the result does not depend on
// text staying alive.
QString qt(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Capture group 1 of the first match, or "<none>".
QString firstCaptureOf(const RegexPatternPtr& pattern, const QString& text) {
    const auto capture = regex::firstCapture(pattern, u16(text));
    return capture ? qt(*capture) : QStringLiteral("<none>");
}

// Returns how many capture groups the pattern declares, or -1 if ICU cannot create a matcher.
int groupCount(const icu::RegexPattern& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    return U_SUCCESS(status) ? matcher->groupCount() : -1;
}

// The pattern is held as a view of UTF-16 text with no terminator. So it is wrapped with its
// explicit size and compiled again on each call.
RegexPatternPtr phoneNumberRegex() {
    return compileRegex(icu::UnicodeString(OTPParser::phoneNumberPattern.data(),
                                           static_cast<int32_t>(OTPParser::phoneNumberPattern.size())));
}

} // namespace

class OTPParserTablesTest : public QObject {
    Q_OBJECT
private slots:
    void tableShapes();
    void knownServiceDomains();
    void codePatterns_data();
    void codePatterns();
    void phoneNumberPattern_data();
    void phoneNumberPattern();
    void servicePatternRows_data();
    void servicePatternRows();
    void stopWordsAreWholeTexts();
    void requiredLiterals_data();
    void requiredLiterals();
    void requiredLiteralsNeverHideAMatch();
    void searchesCoverEveryMatch();
    void slowOrdinarySearchesRunToTheEnd_data();
    void slowOrdinarySearchesRunToTheEnd();
};

// The counts and the fixed entries checked below fail if rows are added, removed or reordered.
// servicePatternRows also picks rows by number and depends on this order.
void OTPParserTablesTest::tableShapes() {
    QCOMPARE(standardCodeRegexes().size(), std::size_t(3));
    QCOMPARE(defaultKnownServices().size(), std::size_t(110));
    QCOMPARE(serviceStopWords().size(), std::size_t(20));
    QCOMPARE(defaultServicePatterns().size(), std::size_t(112));
    QCOMPARE(allowedNextCharacters.size(), std::size_t(6));

    // This list of every table pattern is built again in slowOrdinarySearchesRunToTheEnd, and the
    // two lists must stay in step.
    std::vector<RegexPatternPtr> all = defaultServicePatterns();
    all.insert(all.end(), standardCodeRegexes().begin(), standardCodeRegexes().end());
    all.push_back(googleCodeRegex());
    all.push_back(phoneNumberRegex());
    // Each pattern must declare exactly one group, because the search helpers report group 1.
    // searchesCoverEveryMatch shows that a pattern with no group 1 never yields a capture.
    for (const auto& pattern : all) {
        QVERIFY(pattern);
        QCOMPARE(groupCount(pattern->compiled()), 1);
    }
    // Only the third code pattern ignores case.
    QCOMPARE(standardCodeRegexes()[0]->flags(), 0u);
    QCOMPARE(standardCodeRegexes()[1]->flags(), 0u);
    // Only index 2 compiles case-insensitive. That is why pattern 2 accepts capitals in
    // codePatterns while the Google pattern rejects lowercase.
    QCOMPARE(standardCodeRegexes()[2]->flags(), static_cast<uint32_t>(UREGEX_CASE_INSENSITIVE));
    for (const auto& pattern : defaultServicePatterns())
        QCOMPARE(pattern->flags(), 0u);

    // regexText returns the source text. Fixing the first entry, index 99 and the last one catches
    // edits anywhere in the table.
    QCOMPARE(regexText(*defaultServicePatterns().front()),
             std::string(R"(\bfor\s+your\s+([\w\d ]{4,64})\s+account\b)"));
    QCOMPARE(regexText(*defaultServicePatterns()[99]), std::string(R"(^\[([^\]\d]{4,64})])"));
    QCOMPARE(regexText(*defaultServicePatterns().back()), std::string("\u3010([\\u4e00-\\u9fa5\\d\\w]+)"));
    QCOMPARE(defaultKnownServices().front(), std::string("td ameritrade"));
    QCOMPARE(defaultKnownServices()[103], std::string("cater allen"));
    QCOMPARE(defaultKnownServices().back(), std::string("cart"));
}

void OTPParserTablesTest::knownServiceDomains() {
    const auto& services = defaultKnownServices();
    const auto matches = [](const std::string& text, const char* pattern) {
        return QRegularExpression(QString::fromLatin1(pattern))
            .match(QString::fromStdString(text))
            .hasMatch();
    };
    // These entries are checked by shape only, not by their text.
    QVERIFY(matches(services[4], "^[a-z]{2}\\.[a-z]{2}$"));
    QVERIFY(matches(services[7], "^[a-z]{4}\\.com$"));
    QVERIFY(matches(services[40], "^[a-z]{8}\\.com$"));
    QVERIFY(matches(services[105], "^[a-z]{4}\\.com$"));
    // Each entry must equal its own lowercased form after a UTF-8 round trip, so an entry with a
    // capital letter fails here.
    for (const auto& service : services)
        QCOMPARE(unicode::toUTF8(unicode::lowercased(unicode::fromUTF8(service))), service);
}

// Each row names a pattern by index, gives a text and gives the expected group 1 of the first
// match. Pattern 0 takes a run of 4 to 8 digits not glued to letters. Pattern 1 takes two
// three-digit groups joined by a space or a dash. Pattern 2 takes a code with a digit in second
// place but not in third. The Google pattern takes an uppercase "G-" and five uppercase letters or
// digits, not inside a word.
void OTPParserTablesTest::codePatterns_data() {
    QTest::addColumn<int>("pattern"); // 0-2: the standard patterns; 3: the Google pattern
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("capture");

    QTest::newRow("six digits before a full stop") << 0 << "code 123456."
                                                   << "123456";
    QTest::newRow("four digits") << 0 << "1234"
                                 << "1234";
    QTest::newRow("eight digits") << 0 << "a 12345678 b"
                                  << "12345678";
    QTest::newRow("three digits") << 0 << "code 123"
                                  << "<none>";
    QTest::newRow("nine digits") << 0 << "code 123456789"
                                 << "<none>";
    QTest::newRow("digits glued to letters") << 0 << "ab1234"
                                             << "<none>";
    // Arabic-Indic digits are captured too, so pattern 0's digit class covers Unicode digits and
    // not only 0-9.
    QTest::newRow("arabic-indic digits")
        << 0 << QString::fromUtf8("رمز ١٢٣٤٥٦") << QString::fromUtf8("١٢٣٤٥٦");

    QTest::newRow("space between groups") << 1 << "use 123 456 now"
                                          << "123 456";
    QTest::newRow("dash between groups") << 1 << "use 123-456 now"
                                         << "123-456";
    QTest::newRow("other separator") << 1 << "use 123.456 now"
                                     << "<none>";
    QTest::newRow("groups too long") << 1 << "use 1234-567 now"
                                     << "<none>";

    QTest::newRow("digit second of five") << 2 << "code a1b2c"
                                          << "a1b2c";
    QTest::newRow("capitals") << 2 << "code A1B2C"
                              << "A1B2C";
    QTest::newRow("eleven digits") << 2 << "code 12345678901"
                                   << "12345678901";
    QTest::newRow("no digit") << 2 << "code abcdef"
                              << "<none>";
    QTest::newRow("three characters from the digit") << 2 << "code ab1cd"
                                                     << "<none>";
    QTest::newRow("letters before the digit don't count") << 2 << "code abcdef1gh"
                                                          << "<none>";

    QTest::newRow("google code") << 3 << "G-AB12C is your code"
                                 << "G-AB12C";
    QTest::newRow("google code with digits only") << 3 << "code G-12345."
                                                  << "G-12345";
    QTest::newRow("google lowercase") << 3 << "g-ab12c is your code"
                                      << "<none>";
    QTest::newRow("google lowercase letter in code") << 3 << "G-Ab12C is your code"
                                                     << "<none>";
    QTest::newRow("google six characters") << 3 << "G-AB12CD is your code"
                                           << "<none>";
    QTest::newRow("google inside a word") << 3 << "XG-AB12C"
                                          << "<none>";
}

void OTPParserTablesTest::codePatterns() {
    QFETCH(int, pattern);
    QFETCH(QString, text);
    QFETCH(QString, capture);
    // Indices 0-2 read the standard table and 3 reads the Google pattern, as the column comment
    // above fixes.
    const auto& regex =
        pattern < 3 ? standardCodeRegexes()[static_cast<std::size_t>(pattern)] : googleCodeRegex();
    QCOMPARE(firstCaptureOf(regex, text), capture);
}

// Only three dotted groups of 3, 3 and 4 digits count; dashes, spaces or a short group do not. The
// check is a containment test, so a dotted run inside a longer number still matches.
void OTPParserTablesTest::phoneNumberPattern_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isPhoneNumber");
    QTest::newRow("dotted") << "reach us at 555.123.4567 today" << true;
    QTest::newRow("after call") << "call 555.123.4567" << true;
    QTest::newRow("after call and spaces") << "call \t 555.123.4567" << true;
    QTest::newRow("inside a longer number") << "1555.123.45678" << true;
    QTest::newRow("dashes") << "call 555-123-4567" << false;
    QTest::newRow("spaces") << "call 555 123 4567" << false;
    QTest::newRow("short group") << "call 55.123.4567" << false;
    QTest::newRow("short last group") << "call 555.123.456" << false;
}

void OTPParserTablesTest::phoneNumberPattern() {
    QFETCH(QString, text);
    QFETCH(bool, isPhoneNumber);
    // Only presence is checked here, not what the pattern captures.
    QCOMPARE(regex::contains(phoneNumberRegex(), u16(text)), isPhoneNumber);
}

// Service patterns compile with no flags, as tableShapes checks, and they look for lowercase
// words. So each text is given already in lower case.
void OTPParserTablesTest::servicePatternRows_data() {
    QTest::addColumn<int>("row"); // 1-based, as the table is numbered
    QTest::addColumn<QString>("lowerText");
    QTest::addColumn<QString>("capture");

    QTest::newRow("for your ... account") << 1 << "a code for your acme bank account"
                                          << "acme bank";
    QTest::newRow("your ... verification code") << 6 << "your globex verification code is 1234"
                                                << "globex";
    // The capture class allows spaces, so row 28 takes "initech is 1" and not just the name.
    QTest::newRow("your verification code for ...") << 28 << "your verification code for initech is 1"
                                                    << "initech is 1";
    QTest::newRow("login kind noun") << 52 << "hooli login verification code: 1234"
                                     << "hooli";
    QTest::newRow("welcome with punctuation") << 98 << "welcome to pied piper, code 1234"
                                              << "pied piper";
    // Row 99 only matches when the phrase opens the text, so a later "welcome to" gives nothing.
    QTest::newRow("welcome not at the start") << 99 << "hi, welcome to hooli code 1234"
                                              << "<none>";
    // Row 100's class excludes ']' and digits and needs 4 to 64 characters. The next two rows
    // break each of these rules.
    QTest::newRow("two-word name in brackets") << 100 << "[acme corp] 123456 is your code"
                                               << "acme corp";
    QTest::newRow("bracketed name with a digit") << 100 << "[acme1] 123456 is your code"
                                                 << "<none>";
    QTest::newRow("bracketed name too short") << 100 << "[abc] 123456 is your code"
                                              << "<none>";
    QTest::newRow("name in parentheses") << 101 << "(northwind) code 1234"
                                         << "northwind";
    QTest::newRow("otp for") << 104 << "123 is the otp for transaction of inr 5"
                             << "transaction";
    // Row 109 captures a three-letter word before "code", even an ordinary verb such as "use".
    QTest::newRow("three-letter name before code") << 109 << "use code 1234"
                                                   << "use";
    // The last row's class covers a CJK ideograph range plus digits and word characters. So the
    // capture stops at the closing bracket, and the next row shows Latin letters and digits are
    // taken as well.
    QTest::newRow("lenticular bracket")
        << 112 << QString::fromUtf8("【腾讯科技】验证码482019") << QString::fromUtf8("腾讯科技");
    QTest::newRow("lenticular bracket, latin and digits")
        << 112 << QString::fromUtf8("【abc123】 code") << "abc123";
}

void OTPParserTablesTest::servicePatternRows() {
    QFETCH(int, row);
    QFETCH(QString, lowerText);
    QFETCH(QString, capture);
    // Subtracting 1 turns the table's 1-based row number into a vector index.
    QCOMPARE(firstCaptureOf(defaultServicePatterns()[static_cast<std::size_t>(row - 1)], lowerText), capture);
}

// Lookups are exact and case-sensitive on whole phrases. A capitalised form, a plural or a longer
// phrase holding a stop word does not count.
void OTPParserTablesTest::stopWordsAreWholeTexts() {
    const auto& stopWords = serviceStopWords();
    QVERIFY(stopWords.contains("your"));
    QVERIFY(stopWords.contains("code"));
    QVERIFY(stopWords.contains("access code"));
    QVERIFY(!stopWords.contains("your code"));
    QVERIFY(!stopWords.contains("Code"));
    QVERIFY(!stopWords.contains("codes"));
}

// Each row gives a pattern, its flags and the runs of plain text that requiredLiterals() must
// report as present in every match. A quantifier cuts its character off a run: in "ab+c" the 'b'
// may repeat, so the runs are "ab" and "c". A class or an escaped character ends a run. Optional
// parts, stars, zero minimums, alternation, code-point or hex escapes, backreferences and
// case-insensitive compiles make the list empty.
void OTPParserTablesTest::requiredLiterals_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QStringList>("literals");

    QTest::newRow("table row") << R"(\byour\s+([\w\d ]{4,64})\s+verification\s+code\b)" << 0u
                               << QStringList{"your", "verification", "code"};
    QTest::newRow("anchored row") << R"(^welcome\s+to\s+([\w\d]{4,64})\b)" << 0u
                                  << QStringList{"welcome", "to"};
    QTest::newRow("only classes") << R"(^\[([^\]\d]{4,64})])" << 0u << QStringList{};
    QTest::newRow("plus repeats one character") << "ab+c" << 0u << QStringList{"ab", "c"};
    QTest::newRow("counted repetition") << "ab{2,3}cd" << 0u << QStringList{"ab", "cd"};
    QTest::newRow("set between words") << "ab[cd]ef" << 0u << QStringList{"ab", "ef"};
    QTest::newRow("nested set") << "[[a-z]&&[^x]]yz" << 0u << QStringList{"yz"};
    QTest::newRow("escaped dot") << R"(code\.)" << 0u << QStringList{"code"};
    QTest::newRow("non-latin literal")
        << QString::fromUtf8("验证码(\\d+)") << 0u << QStringList{QString::fromUtf8("验证码")};
    QTest::newRow("optional part") << R"((?:call\s+)?(\d{3}))" << 0u << QStringList{};
    QTest::newRow("optional character") << "codes?" << 0u << QStringList{};
    QTest::newRow("star") << "x*yz" << 0u << QStringList{};
    QTest::newRow("zero minimum") << "a{0,2}bc" << 0u << QStringList{};
    QTest::newRow("alternation") << "code|pin" << 0u << QStringList{};
    QTest::newRow("code point escape") << R"(【([\u4e00-\u9fa5\d\w]+))" << 0u << QStringList{};
    QTest::newRow("hex escape") << R"(\x41bc)" << 0u << QStringList{};
    QTest::newRow("backreference") << R"((a)bc\1)" << 0u << QStringList{};
    QTest::newRow("case-insensitive")
        << "code" << static_cast<uint>(UREGEX_CASE_INSENSITIVE) << QStringList{};
}

void OTPParserTablesTest::requiredLiterals() {
    QFETCH(QString, pattern);
    QFETCH(uint, flags);
    QFETCH(QStringList, literals);
    // The row's flags are passed on, so the case-insensitive row can show that such a compile
    // reports no literals.
    const auto compiled = compileRegex(u16(pattern), flags);
    QStringList actual;
    for (const auto& literal : compiled->requiredLiterals())
        actual << qt(literal);
    QCOMPARE(actual, literals);
}

// Whatever the service table holds, a text that one of its patterns matches contains every
// literal worked out for that pattern.
void OTPParserTablesTest::requiredLiteralsNeverHideAMatch() {
    const QStringList texts{
        "for your acme bank account",
        "your globex verification code is 1234",
        "your verification code for initech is 1",
        "hooli login security pin 1",
        "acme auth number",
        "welcome to pied piper, code 1234",
        "[acme corp] 123456",
        "(northwind) code 1234",
        "the otp for transaction of inr",
        "use code 1234",
        "your globex pin is 1",
        "as your hooli account",
        QString::fromUtf8("【腾讯科技】验证码482019"),
    };
    int matched = 0;
    for (const auto& pattern : defaultServicePatterns()) {
        const auto& literals = pattern->requiredLiterals();
        for (const auto& text : texts) {
            const auto lower = u16(text);
            // Only texts the pattern actually matches are checked. indexOf is case-sensitive, like
            // the flag-free patterns the literals came from.
            if (!regex::firstCapture(pattern, lower))
                continue;
            ++matched;
            for (const auto& literal : literals)
                QVERIFY2(lower.indexOf(literal) >= 0,
                         qPrintable(QString::fromStdString(regexText(*pattern))));
        }
    }
    // Requiring more than 20 pattern-text matches keeps the check from passing by matching almost
    // nothing after the table or the texts change.
    QVERIFY(matched > 20);
}

void OTPParserTablesTest::searchesCoverEveryMatch() {
    const auto pattern = standardCodeRegexes()[0];
    QStringList captures;
    // The callback returns false to keep searching, so findCapture visits every match. Since no
    // capture is accepted, it then returns nothing.
    const auto none =
        regex::findCapture(pattern, u16("1111 22 3333/ 4444 55555"), [&](const icu::UnicodeString& c) {
            captures << qt(c);
            return false;
        });
    QVERIFY(!none);
    // "22" is skipped for being too short, while "3333" just before a slash is kept.
    QCOMPARE(captures, (QStringList{"1111", "3333", "4444", "55555"}));

    // A pattern whose group 1 did not take part in its first match yields nothing for that match.
    const auto optionalGroup = compileRegex(std::string_view("x(\\d+)?"));
    // The first match is the bare "x" at the start, whose group took no part. firstCapture stops
    // there with nothing, while findCapture below moves on to "x12".
    QCOMPARE(firstCaptureOf(optionalGroup, "x y x12"), QStringLiteral("<none>"));
    QStringList later;
    regex::findCapture(optionalGroup, u16("x y x12"), [&](const icu::UnicodeString& c) {
        later << qt(c);
        return true;
    });
    QCOMPARE(later, QStringList{"12"});

    // A pattern without a group 1 never yields a capture; a null pattern matches nothing.
    QCOMPARE(firstCaptureOf(compileRegex(std::string_view("\\d+")), "1234"), QStringLiteral("<none>"));
    // A null pattern is accepted and reports no match.
    QVERIFY(!regex::contains(nullptr, u16("anything")));
}

void OTPParserTablesTest::slowOrdinarySearchesRunToTheEnd_data() {
    QTest::addColumn<QString>("text");
    // Appends whole units until the size is reached, so the text can overshoot by up to one unit.
    const auto repeated = [](const QString& unit, qsizetype size) {
        QString text;
        while (text.size() < size)
            text += unit;
        return text;
    };
    // Harmless texts on which some pattern of the tables backtracks for a few to some tens of
    // milliseconds: long for a search, but far from the seconds a crafted text can take.
    QTest::newRow("your, 120 spaces, a service")
        << "your" + QString(120, u' ') + "! your acme account code is 123456";
    QTest::newRow("your, 250 spaces, a service")
        << "your" + QString(250, u' ') + "! your acme account code is 123456";
    // Each unit is "your", 100 spaces and the words the service patterns name, repeated to at
    // least 540 characters and followed by a six-digit code.
    QTest::newRow("spaced words the patterns name")
        << repeated("your" + QString(100, u' ') +
                        "verification activation otp auth security confirmation access code number pin "
                        "account login ",
                    540) +
               " 482913";
    QTest::newRow("20 KB of prose, then a code")
        << repeated("thank you for being a valued customer. our terms have changed; please review them. ",
                    20000) +
               "your acme verification code is 482913.";
}

// The search limit only stops texts crafted to backtrack: on these every pattern of the tables
// finds exactly what a search without any limit finds.
void OTPParserTablesTest::slowOrdinarySearchesRunToTheEnd() {
    QFETCH(QString, text);
    // A plain ICU matcher with no limit. It keeps group 1 only where it took part, shown by start
    // >= 0. Any ICU failure is recorded as text, so a failed plain search shows up as a mismatch.
    const auto unbounded = [](const RegexPatternPtr& pattern, const icu::UnicodeString& subject) {
        UErrorCode status = U_ZERO_ERROR;
        const std::unique_ptr<icu::RegexMatcher> matcher(pattern->compiled().matcher(subject, status));
        QStringList captures;
        while (matcher->find(status) && U_SUCCESS(status)) {
            if (matcher->start(1, status) >= 0)
                captures << qt(matcher->group(1, status));
        }
        if (U_FAILURE(status))
            captures << QStringLiteral("<failed: %1>").arg(QString::fromLatin1(u_errorName(status)));
        return captures;
    };
    // Goes through the limited search and always returns false, so it collects every capture in
    // match order, just as the plain loop does.
    const auto bounded = [](const RegexPatternPtr& pattern, const icu::UnicodeString& subject) {
        QStringList captures;
        regex::findCapture(pattern, subject, [&](const icu::UnicodeString& capture) {
            captures << qt(capture);
            return false;
        });
        return captures;
    };

    std::vector<RegexPatternPtr> all = defaultServicePatterns();
    all.insert(all.end(), standardCodeRegexes().begin(), standardCodeRegexes().end());
    all.push_back(googleCodeRegex());
    all.push_back(phoneNumberRegex());
    const auto subject = u16(text);
    int found = 0;
    // Each pattern is compared on its own, so a failure names the first pattern whose limited
    // search gives different captures.
    for (const auto& pattern : all) {
        const QStringList expected = unbounded(pattern, subject);
        QCOMPARE(bounded(pattern, subject), expected);
        found += int(expected.size());
    }
    // The texts must give at least one capture across the tables, or the comparison would only
    // ever compare empty lists.
    QVERIFY(found > 0);
}

QTEST_GUILESS_MAIN(OTPParserTablesTest)
#include "tst_otpparsertables.moc"
