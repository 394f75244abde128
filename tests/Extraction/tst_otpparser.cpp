/*
 * Exercises OTPParser whole and in its parts: message parsing, the context check on a found code,
 * service inference, custom patterns from a configuration, the exact log lines of each step,
 * malformed and very large input, a thread slowed fiftyfold and one parser shared by four threads.
 * The rows show the order of a parse: a dotted phone number vetoes the message first, then the
 * text is lowercased and logged, a Google code is looked for, the service is inferred, custom
 * patterns run, then the standard patterns with a context check, and the built-in special rules
 * when those find nothing. A file-wide LogProbe is marked before each case, so log checks see only
 * that case's lines.
 */
#include "LogProbe.h"

#include "Extraction/OTPParser.h"
#include "Extraction/UnicodeText.h"
#include "Foundation/LogStore.h"

#include <QTest>

#include <atomic>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <unistd.h>

using namespace pinlet;

namespace {

// What the case under test logged.
test::LogProbe logs;

// QString::toStdString yields UTF-8, so rows with non-ASCII text reach the parser as UTF-8 bytes.
std::string utf8(const QString& text) {
    return text.toStdString();
}

QString describe(const std::optional<ParsedOTP>& result) {
    if (!result)
        return QStringLiteral("<none>");
    return QString::fromStdString(result->service.value_or("<no service>")) + QStringLiteral(" / ") +
           QString::fromStdString(result->code);
}

QString describe(const std::optional<std::string>& service) {
    return service ? QString::fromStdString(*service) : QStringLiteral("<none>");
}

// Appends one custom pattern to the default configuration: the matcher and the second regex "(.*)"
// are both compiled case-insensitive with dot matching line breaks, and the service name completes
// the entry.
OTPParserConfiguration withCustomPattern(const char* matcher, const char* service) {
    auto config = OTPParserConfiguration::defaultConfiguration();
    const auto flags = UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL;
    config.customPatterns.push_back({compileRegex(std::string_view(matcher), flags),
                                     compileRegex(std::string_view("(.*)"), flags), service});
    return config;
}

// Makes the calling thread spend `factor` times the processor time its own work takes, as a
// sanitizer or a much slower machine would: after each millisecond of the thread's processor time
// a signal handler on that thread burns factor - 1 more.
class SlowedThread {
public:
    explicit SlowedThread(int factor) {
        // For example, factor 50 gives 49 × 1,000,000 ns, so the handler burns 49 ms after each 1
        // ms period of the thread's own work.
        burnPerPeriod = (factor - 1) * period;
        struct sigaction action {};
        action.sa_handler = &SlowedThread::burn;
        // SA_RESTART makes system calls cut short by the signal resume instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // The action in place before is kept in previous_ and put back by the destructor.
        sigaction(SIGPROF, &action, &previous_);
        sigevent event{};
        // SIGEV_THREAD_ID with this thread's kernel id, a Linux extension, sends each SIGPROF to
        // this thread alone, so other threads keep their normal speed and the handler burns time
        // on the thread whose clock fired.
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGPROF;
        event._sigev_un._tid = gettid();
        // The timer counts only this thread's processor time, so time spent blocked or waiting
        // adds nothing to a period.
        timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer);
        arm();
    }
    ~SlowedThread() {
        // The timer is deleted before the old action comes back, so no new tick is started while
        // the previous action is restored.
        timer_delete(timer);
        sigaction(SIGPROF, &previous_, nullptr);
    }
    SlowedThread(const SlowedThread&) = delete;
    SlowedThread& operator=(const SlowedThread&) = delete;

private:
    static constexpr long period = 1'000'000; // nanoseconds

    // The thread's processor time as one count of nanoseconds, so the handler can compare it with
    // a deadline.
    static long threadTime() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return now.tv_sec * 1'000'000'000L + now.tv_nsec;
    }
    // Once, one period of the thread's own work from now: re-armed by the handler when it is done,
    // so that the time it burns never counts as work.
    static void arm() {
        itimerspec when{};
        // it_interval stays zero, so the timer fires once per arming and only the handler's call
        // starts the next period.
        when.it_value.tv_nsec = period;
        timer_settime(timer, 0, &when, nullptr);
    }
    static void burn(int) {
        // Spins rather than sleeps: the deadline is on the thread's processor clock, which only
        // advances while the thread runs.
        const long until = threadTime() + burnPerPeriod;
        while (threadTime() < until) {
        }
        arm();
    }

    // Static because a signal handler gets no object: the timer and the burn amount live at class
    // level, so only one SlowedThread can be active at a time, as a second would overwrite both.
    static inline timer_t timer{};
    static inline long burnPerPeriod = 0;
    struct sigaction previous_ {};
};

} // namespace

class OTPParserTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void parseMessage_data();
    void parseMessage();
    void codeContext_data();
    void codeContext();
    void inferService_data();
    void inferService();
    void customPatterns();
    void logLinesOfAParse_data();
    void logLinesOfAParse();
    void contextLogLines();
    void inferenceLogLines();
    void hostileInput_data();
    void hostileInput();
    void resultsDoNotDependOnTheMachinesSpeed_data();
    void resultsDoNotDependOnTheMachinesSpeed();
    void concurrentParses();
};

// QTest calls this before each test function and each data row, so every log comparison starts
// from a fresh mark.
void OTPParserTest::init() {
    logs.mark();
}

void OTPParserTest::parseMessage_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected"); // "service / code", "<no service> / code" or "<none>"

    QTest::newRow("service and code") << "Your Coinbase verification code is 482913."
                                      << "coinbase / 482913";
    QTest::newRow("code at the end, no service") << "Your code is 482913"
                                                 << "<no service> / 482913";

    // A dotted phone number anywhere in the message vetoes every kind of code, the Google and
    // special cases included; a dashed number does not.
    QTest::newRow("dotted phone number vetoes a code") << "Your code is 482913. Questions? 555.123.4567"
                                                       << "<none>";
    QTest::newRow("phone number after call") << "482913 is your code, or call 555.123.4567"
                                             << "<none>";
    QTest::newRow("phone number vetoes a google code") << "G-AB12C, call 555.123.4567"
                                                       << "<none>";
    QTest::newRow("phone number vetoes the special cases")
        << "OTP to MAKE A NEW PAYMENT of GBP 5 to 555.123.4567, not even with Cater Allen staff 839201"
        << "<none>";
    QTest::newRow("dashed phone number is no veto") << "Your code is 482913. Help: 555-123-4567"
                                                    << "<no service> / 482913";

    // The Google form is looked for before the other patterns, needs a capital G as written and
    // keeps its capitals in the result.
    QTest::newRow("google code") << "G-AB12C is your Google verification code."
                                 << "google / G-AB12C";
    QTest::newRow("google code wins over an earlier code") << "Code 482913 or G-7Q2ZX"
                                                           << "google / G-7Q2ZX";
    QTest::newRow("google code with a lowercase g") << "g-ab12c is your Google verification code."
                                                    << "<none>";

    // Other codes are taken from the lowercased text, so their letters come out lowercase.
    QTest::newRow("letters and digits reported in lowercase") << "Your code is A7B3C9 for Slack"
                                                              << "slack / a7b3c9";
    QTest::newRow("three and three digits") << "Use 991-204 to sign in"
                                            << "<no service> / 991-204";
    QTest::newRow("eleven digits by the third pattern") << "Your code is 12345678901"
                                                        << "<no service> / 12345678901";
    // Patterns are tried in order, and a code found by an earlier pattern wins over a code
    // standing earlier in the text.
    QTest::newRow("first pattern wins over an earlier word code") << "Key abc123 then 998877"
                                                                  << "<no service> / 998877";
    // 1111 fails the context check because a slash follows it, so the next candidate, 2222, is
    // taken.
    QTest::newRow("leftmost valid candidate of a pattern") << "Ref 1111/ code 2222"
                                                           << "<no service> / 2222";
    // The context check judges the first place the code text occurs, so the second 1234, whose
    // surroundings are fine, is rejected too.
    QTest::newRow("first occurrence decides for every candidate") << "Paid 1234/ again 1234 ok"
                                                                  << "<none>";
    // A dollar sign before the number rejects it as a code; a later real code in the same message
    // is still found.
    QTest::newRow("amount") << "You paid $4500 today"
                            << "<none>";
    QTest::newRow("amount and a real code after it") << "You paid $4500. Your code is 8812"
                                                     << "<no service> / 8812";
    QTest::newRow("dash before is no objection") << "Code -482913 now"
                                                 << "<no service> / 482913";
    // A line break right after the code rejects it, and a carriage return with line feed counts
    // the same.
    QTest::newRow("code before a line break") << "Your code is 482913\nThanks"
                                              << "<none>";
    QTest::newRow("code before CR LF") << "Your code is 482913\r\nThanks"
                                       << "<none>";
    QTest::newRow("time") << "See you at 10:30am"
                          << "<none>";
    QTest::newRow("ordinal") << "Your 1234th order"
                             << "<none>";
    // Glued to the Chinese text before them, the digits give no code; with a space they do, and
    // the fullwidth comma after them is accepted.
    QTest::newRow("fullwidth comma after the code")
        << QString::fromUtf8("验证码482019，请勿泄露") << "<none>";
    QTest::newRow("fullwidth comma after a separate code")
        << QString::fromUtf8("验证码 482019，请勿泄露") << "<no service> / 482019";
    // A name inside lenticular brackets becomes the service, kept in its own script.
    QTest::newRow("lenticular bracket service")
        << QString::fromUtf8("【腾讯科技】验证码 482019。") << QString::fromUtf8("腾讯科技 / 482019");
    // 120 spaces after a leading "Your" do not stop the service pattern from finding "acme"
    // further on.
    QTest::newRow("service after a long run of spaces")
        << "Your" + QString(120, u' ') + "! Your acme account code is 123456"
        << "acme / 123456";
    QTest::newRow("empty message") << ""
                                   << "<none>";
    QTest::newRow("no code") << "Hey, are we still on for dinner tomorrow?"
                             << "<none>";

    // The special rules see the text as received, not lowercased, so the portal code keeps its
    // capitals and the service reads "Unknown".
    QTest::newRow("special case after no standard code") << "Your verification code: 12.34.56 thanks"
                                                         << "Unknown / 123456";
    QTest::newRow("special case keeps capitals")
        << "Your portal verification code is : AbCdEf Msg&data rates may apply."
        << "Unknown / AbCdEf";
}

void OTPParserTest::parseMessage() {
    QFETCH(QString, message);
    QFETCH(QString, expected);
    OTPParser parser;
    QCOMPARE(describe(parser.parseMessage(utf8(message))), expected);
}

void OTPParserTest::codeContext_data() {
    // The column holds messages already in lowercase, the form in which parseMessage works on
    // them.
    QTest::addColumn<QString>("lowerMessage");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");

    // After the code, the end of text, a space, a full stop, comma or exclamation mark, or the
    // fullwidth comma and ideographic full stop are accepted.
    QTest::newRow("end of message") << "code 123456"
                                    << "123456" << true;
    QTest::newRow("whole message") << "123456"
                                   << "123456" << true;
    QTest::newRow("full stop") << "code 123456."
                               << "123456" << true;
    QTest::newRow("comma") << "code 123456, ok"
                           << "123456" << true;
    QTest::newRow("exclamation mark") << "code 123456!"
                                      << "123456" << true;
    QTest::newRow("space") << "code 123456 ok"
                           << "123456" << true;
    QTest::newRow("fullwidth comma") << QString::fromUtf8("code 123456，ok") << "123456" << true;
    QTest::newRow("ideographic full stop") << QString::fromUtf8("code 123456。") << "123456" << true;
    // A line break, colon, closing bracket, dash or emoji right after the code rejects it; so does
    // a full stop carrying a combining mark, since the next character is judged as the whole
    // cluster.
    QTest::newRow("line feed") << "code 123456\nok"
                               << "123456" << false;
    QTest::newRow("CR LF") << "code 123456\r\nok"
                           << "123456" << false;
    QTest::newRow("colon") << "code 123456: ok"
                           << "123456" << false;
    QTest::newRow("closing bracket") << "(code 123456)"
                                     << "123456" << false;
    QTest::newRow("dash") << "code 123456-ok"
                          << "123456" << false;
    QTest::newRow("emoji") << QString::fromUtf8("code 123456👍") << "123456" << false;
    QTest::newRow("full stop with a combining mark")
        << QString::fromUtf8("code 123456.\u0301 ok") << "123456" << false;
    // Before the code, a dollar sign, slash or backslash rejects it, while a dash, a line break or
    // an emoji sequence joined into one character does not.
    QTest::newRow("dollar before") << "paid $123456 ok"
                                   << "123456" << false;
    QTest::newRow("slash before") << "date 12/123456 ok"
                                  << "123456" << false;
    QTest::newRow("backslash before") << "path \\123456 ok"
                                      << "123456" << false;
    QTest::newRow("dash before") << "code -123456 ok"
                                 << "123456" << true;
    QTest::newRow("CR LF before") << "code\r\n123456"
                                  << "123456" << true;
    QTest::newRow("emoji sequence before")
        << QString::fromUtf8("👨‍👩‍👧‍👦123456 ok") << "123456" << true;
    // Only the first place the code occurs is judged: a bad first place fails the code, a bad
    // later place is never looked at.
    QTest::newRow("first occurrence is judged") << "1234/ and 1234 ok"
                                                << "1234" << false;
    QTest::newRow("later occurrence ignored") << "1234 and $1234"
                                              << "1234" << true;
    // A code ending in am, pm, st, nd, rd or th is rejected before its place is looked at, even
    // where the place would pass.
    QTest::newRow("am") << "at 10:30am"
                        << "30am" << false;
    QTest::newRow("pm") << "at 5pm"
                        << "5pm" << false;
    QTest::newRow("st") << "the 21st"
                        << "21st" << false;
    QTest::newRow("nd") << "the 2nd"
                        << "2nd" << false;
    QTest::newRow("rd") << "the 3rd"
                        << "3rd" << false;
    QTest::newRow("th") << "the 4th"
                        << "4th" << false;
    QTest::newRow("suffix decides before the place") << "code 1234th"
                                                     << "1234th" << false;
    // A code absent from the message, or an empty one, is never valid.
    QTest::newRow("absent code") << "code 123456"
                                 << "654321" << false;
    QTest::newRow("empty code") << "code 123456"
                                << "" << false;
    // A code that starts with a combining sequence is found whole, and its neighbours are the
    // spaces around all of it.
    QTest::newRow("code of several characters counted whole")
        << QString::fromUtf8("code e\u0301123 ok") << QString::fromUtf8("e\u0301123") << true;
}

void OTPParserTest::codeContext() {
    QFETCH(QString, lowerMessage);
    QFETCH(QString, code);
    QFETCH(bool, valid);
    const OTPParser parser;
    QCOMPARE(parser.isValidCodeInMessageContext(utf8(lowerMessage), utf8(code)), valid);
}

void OTPParserTest::inferService_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("service");

    // The service is the word a service pattern captures from the lowercased message.
    QTest::newRow("pattern capture") << "Your Coinbase verification code is 1234"
                                     << "coinbase";
    QTest::newRow("lowercased before matching") << "YOUR GLOBEX VERIFICATION CODE IS 1234"
                                                << "globex";
    QTest::newRow("earlier pattern wins") << "Your Acme account: your Globex verification code is 1"
                                          << "acme";
    QTest::newRow("several words") << "Use this for your Acme Bank account"
                                   << "acme bank";
    QTest::newRow("bracketed name") << "[Acme Corp] 123456 is your code"
                                    << "acme corp";
    // The captured "verification" is a stop word, so it is dropped and the remaining patterns and
    // the known-service table are tried, none of which match here.
    QTest::newRow("stop words pass to the next pattern") << "Your verification code is 1234"
                                                         << "<none>";
    QTest::newRow("a stop word ends its pattern") << "Your login code is 1234 for the Hooli app"
                                                  << "<none>";
    // Two stop words together are not a stop word, so "your code" is returned.
    QTest::newRow("two stop words are no stop word") << "Log in for your your code account now"
                                                     << "your code";
    // Known services are found as plain substrings, so "ally" inside "really" counts.
    QTest::newRow("known service inside a word") << "I really like it"
                                                 << "ally";
    // Of the known services present, the one listed first in the table is returned.
    QTest::newRow("known services in table order") << "Pay with Apple Pay"
                                                   << "apple";
    QTest::newRow("known service domain") << "Sign in at delivery.com"
                                          << "delivery.com";
    QTest::newRow("nothing") << "Hello there"
                             << "<none>";
    QTest::newRow("empty") << ""
                           << "<none>";
    // This capture gives "transaction", the service the Kotak custom rule requires.
    QTest::newRow("otp for") << "123 is the OTP for transaction of INR 5"
                             << "transaction";
}

void OTPParserTest::inferService() {
    QFETCH(QString, message);
    QFETCH(QString, service);
    const OTPParser parser;
    QCOMPARE(describe(parser.inferServiceFromMessage(utf8(message))), service);
}

void OTPParserTest::customPatterns() {
    OTPParser parser(withCustomPattern(R"(ref:(\w+))", "Acme"));
    // Case-insensitive on the lowercased text, and no context check: a "/" after the code stays.
    QCOMPARE(describe(parser.parseMessage("Your REF:XY12/ code 482913")), QStringLiteral("Acme / xy12"));
    // A custom pattern that finds nothing leaves the standard patterns to run.
    QCOMPARE(describe(parser.parseMessage("Your code 482913")), QStringLiteral("<no service> / 482913"));
    // The Google code and the phone-number veto still come first.
    QCOMPARE(describe(parser.parseMessage("ref:abc G-AB12C")), QStringLiteral("google / G-AB12C"));
    QCOMPARE(describe(parser.parseMessage("ref:abc 555.123.4567")), QStringLiteral("<none>"));

    // Known services come from the configuration.
    auto config = OTPParserConfiguration::defaultConfiguration();
    // Replacing the known services and clearing the service patterns leaves the table as the only
    // source: "Nimbus" is found after lowercasing, and the Coinbase message no longer yields a
    // service.
    config.knownServices = {"nimbus"};
    config.servicePatterns.clear();
    // setConfig replaces the configuration of an existing parser, and config() gives it back as
    // set.
    parser.setConfig(config);
    QCOMPARE(describe(parser.inferServiceFromMessage("Nimbus: code 4821")), QStringLiteral("nimbus"));
    QCOMPARE(describe(parser.inferServiceFromMessage("Your Coinbase verification code")),
             QStringLiteral("<none>"));
    QCOMPARE(parser.config().knownServices, std::vector<std::string>{"nimbus"});
}

void OTPParserTest::logLinesOfAParse_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("lines");

    // Lines appear in the order of the steps: the lowercased message, the inference, the
    // candidate, then the context check's neighbours and verdict.
    QTest::newRow("service and code")
        << "Your Coinbase verification code is 482913."
        << QStringList{
               "Debug: otpParser.parseMessage: Parsing message: your coinbase verification code is 482913.",
               "Debug: otpParser.inferServiceFromMessage: Inferred service: coinbase",
               "Debug: otpParser.parseMessage: Inferred Service: coinbase",
               "Debug: otpParser.parseMessage: Standard regex match. Service: coinbase, Code: 482913",
               "Debug: otpParser.isValidCodeInMessageContext: Prev Char:  , Next Char: .",
               "Debug: otpParser.isValidCodeInMessageContext: Code positions found",
               "Debug: otpParser.isValidCodeInMessageContext: Code is valid",
           };
    // Two standard matches yield 1234, each is checked and rejected on its own, and only then does
    // the parse give up at Info level.
    QTest::newRow("rejected candidate")
        << "Pay $1234 now"
        << QStringList{
               "Debug: otpParser.parseMessage: Parsing message: pay $1234 now",
               "Debug: otpParser.inferServiceFromMessage: No service inferred",
               "Debug: otpParser.parseMessage: Inferred Service: Unknown",
               "Debug: otpParser.parseMessage: Standard regex match. Service: Unknown, Code: 1234",
               "Debug: otpParser.isValidCodeInMessageContext: Prev Char: $, Next Char:  ",
               "Debug: otpParser.isValidCodeInMessageContext: Code positions found",
               "Debug: otpParser.isValidCodeInMessageContext: Invalid context for code: 1234",
               "Debug: otpParser.parseMessage: Invalid context for code: 1234",
               "Debug: otpParser.parseMessage: Standard regex match. Service: Unknown, Code: 1234",
               "Debug: otpParser.isValidCodeInMessageContext: Prev Char: $, Next Char:  ",
               "Debug: otpParser.isValidCodeInMessageContext: Code positions found",
               "Debug: otpParser.isValidCodeInMessageContext: Invalid context for code: 1234",
               "Debug: otpParser.parseMessage: Invalid context for code: 1234",
               "Info: otpParser.parseMessage: No OTP detected",
           };
    // Even an empty message goes through inference before the parse reports no code.
    QTest::newRow("empty message") << ""
                                   << QStringList{
                                          "Debug: otpParser.parseMessage: Parsing message: ",
                                          "Debug: otpParser.inferServiceFromMessage: No service inferred",
                                          "Debug: otpParser.parseMessage: Inferred Service: Unknown",
                                          "Info: otpParser.parseMessage: No OTP detected",
                                      };
    // The phone-number veto is the only line, logged before the message is even echoed.
    QTest::newRow("phone number")
        << "Call 555.123.4567, code 482913"
        << QStringList{"Info: otpParser.parseMessage: Message contains a phone number, ignoring"};
    // A Google code ends the parse at once: no inference is logged.
    QTest::newRow("google code")
        << "G-AB12C is your code"
        << QStringList{
               "Debug: otpParser.parseMessage: Parsing message: g-ab12c is your code",
               "Info: otpParser.parseMessage: Google OTP found: G-AB12C",
           };
    // A found service alone is no result: the parse still ends with no OTP.
    QTest::newRow("known service")
        << "I really like it"
        << QStringList{
               "Debug: otpParser.parseMessage: Parsing message: i really like it",
               "Debug: otpParser.inferServiceFromMessage: Found known service: ally",
               "Debug: otpParser.parseMessage: Inferred Service: ally",
               "Info: otpParser.parseMessage: No OTP detected",
           };
}

void OTPParserTest::logLinesOfAParse() {
    QFETCH(QString, message);
    QFETCH(QStringList, lines);
    OTPParser parser;
    parser.parseMessage(utf8(message));
    // Compared as a whole list, so any added, missing or reordered line fails the case.
    QCOMPARE(logs.lines(), lines);
}

void OTPParserTest::contextLogLines() {
    const OTPParser parser;
    // A rejected suffix ends the check before any neighbour is logged, leaving a single line.
    QVERIFY(!parser.isValidCodeInMessageContext(std::string_view("at 10:30am"), std::string_view("30am")));
    QCOMPARE(logs.lines(),
             QStringList{"Debug: otpParser.isValidCodeInMessageContext: Invalid context for code: 30am"});

    logs.mark();
    QVERIFY(
        !parser.isValidCodeInMessageContext(std::string_view("code 1234\r\nok"), std::string_view("1234")));
    // The carriage return and line feed after the code are logged together as one next character.
    QCOMPARE(logs.lines(),
             (QStringList{"Debug: otpParser.isValidCodeInMessageContext: Prev Char:  , Next Char: \r\n",
                          "Debug: otpParser.isValidCodeInMessageContext: Code positions found",
                          "Debug: otpParser.isValidCodeInMessageContext: Invalid context for code: 1234"}));
}

void OTPParserTest::inferenceLogLines() {
    OTPParser parser(withCustomPattern(R"(ref:(\w+))", "Acme"));
    parser.parseMessage("Ref:XY12");
    // Inference runs and logs before the custom pattern; the custom match is logged at Info with
    // the pattern's service and the code in lowercase.
    QCOMPARE(
        logs.lines(),
        (QStringList{"Debug: otpParser.parseMessage: Parsing message: ref:xy12",
                     "Debug: otpParser.inferServiceFromMessage: No service inferred",
                     "Debug: otpParser.parseMessage: Inferred Service: Unknown",
                     "Info: otpParser.parseMessage: Custom pattern matched. Service: Acme, Code: xy12"}));
}

void OTPParserTest::hostileInput_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("expected");

    // Malformed UTF-8, a cut-off sequence or an encoded surrogate near the code does not hide the
    // code.
    QTest::newRow("invalid UTF-8 around a code")
        << QByteArray("\xff\xfe Your code is 482913 \xc3") << "<no service> / 482913";
    QTest::newRow("truncated sequence before the code")
        << QByteArray("code \xe2\x82 482913") << "<no service> / 482913";
    QTest::newRow("encoded lone surrogate")
        << QByteArray("\xed\xa0\x80 482913 \xed\xb0\x80") << "<no service> / 482913";
    // The explicit length of 13 keeps the NUL bytes, where the plain C-string constructor would
    // stop at the first; with them the message yields no code.
    QTest::newRow("NUL bytes") << QByteArray("code\0 482913\0", 13) << "<none>";
    QTest::newRow("emoji sequences") << QByteArray(
                                            "🏳️‍🌈👨‍👩‍👧‍👦 code 482913 🇫🇷")
                                     << "<no service> / 482913";
    QTest::newRow("only combining marks") << QByteArray("\xcc\x81\xcc\x81\xcc\x81") << "<none>";
    // 33 bytes repeated 3200 times make 105,600 bytes of text before the code.
    QTest::newRow("100 KB of prose, code at the end")
        << QByteArray("Nothing to see here, move along. ").repeated(3200) + "Your code is 482913."
        << "<no service> / 482913";
    QTest::newRow("100 KB of one word") << QByteArray(100 * 1024, 'a') << "<none>";
    // All 102,400 digits are returned as one code.
    QTest::newRow("100 KB of digits")
        << QByteArray(100 * 1024, '7') << "<no service> / " + QString(100 * 1024, '7');
    // Each lenticular bracket is three bytes in UTF-8, so 34,000 of them make 102,000 bytes with
    // no closing bracket.
    QTest::newRow("100 KB of brackets") << QByteArray("【").repeated(34000) << "<none>";
    // Each block is 296 bytes, "your", 200 spaces and twelve words, repeated 330 times for 97,680
    // bytes with no code to find.
    QTest::newRow("100 KB built to backtrack")
        << (QByteArray("your") + QByteArray(200, ' ') +
            "verification activation otp auth security confirmation access code number pin account login ")
               .repeated(330)
        << "<none>";
}

void OTPParserTest::hostileInput() {
    QFETCH(QByteArray, message);
    QFETCH(QString, expected);
    OTPParser parser;
    const auto result =
        parser.parseMessage(std::string_view(message.constData(), static_cast<std::size_t>(message.size())));
    QCOMPARE(describe(result), expected);
    if (result) {
        // Whatever came in, what comes out is valid UTF-8.
        QVERIFY(QString::fromStdString(result->code).toStdString() == result->code);
    }
}

void OTPParserTest::resultsDoNotDependOnTheMachinesSpeed_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("expected");
    // Texts on which a search of the tables works for milliseconds: fifty times slower, they would
    // run into any bound on time.
    QTest::newRow("100 KB of digits")
        << QByteArray(100 * 1024, '7') << "<no service> / " + QString(100 * 1024, '7');
    QTest::newRow("your, 250 spaces, a service")
        << "Your" + QByteArray(250, ' ') + "! Your acme account code is 123456"
        << "acme / 123456";
}

// The first parse runs at normal speed and the second under a fiftyfold slowdown; both must give
// the same result, so no search may stop early on a clock.
void OTPParserTest::resultsDoNotDependOnTheMachinesSpeed() {
    QFETCH(QByteArray, message);
    QFETCH(QString, expected);
    OTPParser parser;
    const std::string_view text(message.constData(), static_cast<std::size_t>(message.size()));
    QCOMPARE(describe(parser.parseMessage(text)), expected);
    // Lives until the end of the function, so only the second parse is slowed, and only on this
    // thread.
    const SlowedThread slowed(50);
    QCOMPARE(describe(parser.parseMessage(text)), expected);
}

// The parser holds no per-parse state: parses on several threads at once give the results one
// thread gives.
void OTPParserTest::concurrentParses() {
    const std::vector<std::string> messages{
        "Your Coinbase verification code is 482913.", "G-AB12C is your code", "Pay $1234 now",
        "[Acme Corp] 482913 is your code", "Your verification code: 12.34.56 thanks"};
    OTPParser parser;
    std::vector<std::optional<ParsedOTP>> expected;
    // Expected results come from one thread before any other thread starts.
    for (const auto& message : messages)
        expected.push_back(parser.parseMessage(message));

    // Atomic because all four threads may increment it at once.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each parse all five messages 50 times through the same parser: 1,000 parses
        // checked against the single-thread results.
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (std::size_t i = 0; i < messages.size(); ++i) {
                    if (parser.parseMessage(messages[i]) != expected[i])
                        ++mismatches;
                }
            }
        });
    }
    // Joined before the count is read, so every parse has finished.
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
}

QTEST_GUILESS_MAIN(OTPParserTest)
#include "tst_otpparser.moc"
