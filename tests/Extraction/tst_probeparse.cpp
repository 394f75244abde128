/*
 * Runs the pinlet-probe binary at the compile-time path PINLET_PROBE_PATH as a child process and
 * checks its command-line contract. One case writes twelve JSON lines to its standard input, then
 * closes input to end the run, and compares the output line by line in order. The other case
 * checks that a bad command line exits with code 2, with nothing on standard output and a message
 * on standard error.
 */
#include <QFile>
#include <QProcess>
#include <QTest>

// pinlet-probe parse answers each JSON line with the rule-based parser's verdict, in input order,
// and turns a line it cannot read into an error line without stopping.
class ProbeParseTest : public QObject {
    Q_OBJECT
private slots:
    void answersEachLineInOrder();
    void refusesUnknownCommandsAndArguments_data();
    void refusesUnknownCommandsAndArguments();

private:
    QString probe() const { return QStringLiteral(PINLET_PROBE_PATH); }
};

void ProbeParseTest::answersEachLineInOrder() {
    // Putting the path in the failure message tells a probe that was never built apart from one
    // that misbehaves.
    QVERIFY2(QFile::exists(probe()), qPrintable(probe()));
    QProcess process;
    process.start(probe(), {"parse"});
    QVERIFY(process.waitForStarted(15000));
    // The cases, in order: known services, a long code with no service, no code, text that is not
    // JSON, an empty line, a missing text, a non-string text, a top-level array, a missing id, an
    // object id, and a code next to a phone number.
    const QList<QByteArray> input{
        R"({"id":1,"text":"Your Coinbase verification code is 482913."})",
        R"({"id":"g","text":"G-AB12C is your Google verification code"})",
        R"({"id":3,"text":"Your code is 12345678901"})",
        R"({"id":4,"text":"Hello there"})",
        "not json",
        "",
        R"({"id":7})",
        R"({"id":8,"text":42})",
        R"(["id", 9])",
        R"({"text":"code 4821"})",
        R"({"id":{"n":11},"text":"【腾讯科技】验证码 482019。"})",
        R"({"id":12,"text":"Your code is 482913. Questions? 555.123.4567"})",
    };
    // The trailing newline completes the last line, and closing the write channel gives the probe
    // end of input, which is what lets it exit.
    process.write(input.join('\n') + '\n');
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // Splitting on the final newline leaves one empty piece after it, hence the size of input plus
    // one.
    const auto lines = process.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), input.size() + 1); // one line per input line, then the final newline
    QCOMPARE(lines.last(), QByteArray());
    QCOMPARE(lines[0], QByteArray(R"({"id":1,"result":{"service":"coinbase","code":"482913"}})"));
    QCOMPARE(lines[1], QByteArray(R"({"id":"g","result":{"service":"google","code":"G-AB12C"}})"));
    QCOMPARE(lines[2], QByteArray(R"({"id":3,"result":{"service":null,"code":"12345678901"}})"));
    QCOMPARE(lines[3], QByteArray(R"({"id":4,"result":null})"));
    // Only the prefix is fixed, since the rest of the message is the JSON library's exception
    // text.
    QVERIFY(lines[4].startsWith(R"({"id":null,"error":"[json.exception.parse_error)"));
    QVERIFY(lines[5].startsWith(R"({"id":null,"error":)"));
    // The error value is the JSON string "\"text\" must be a string", so the quotes around text
    // arrive escaped.
    QCOMPARE(lines[6], QByteArray("{\"id\":7,\"error\":\"\\\"text\\\" must be a string\"}"));
    QCOMPARE(lines[7], QByteArray("{\"id\":8,\"error\":\"\\\"text\\\" must be a string\"}"));
    QVERIFY(lines[8].startsWith(R"({"id":null,"error":)"));
    // With no id the answer carries id null but still a result.
    QCOMPARE(lines[9], QByteArray(R"({"id":null,"result":{"service":null,"code":"4821"}})"));
    QCOMPARE(lines[10], QByteArray(R"({"id":{"n":11},"result":{"service":"腾讯科技","code":"482019"}})"));
    // The phone number's digits are not taken as a code, so there is no result.
    QCOMPARE(lines[11], QByteArray(R"({"id":12,"result":null})"));
}

void ProbeParseTest::refusesUnknownCommandsAndArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"frobnicate"};
    QTest::newRow("unknown argument") << QStringList{"parse", "--fast"};
}

void ProbeParseTest::refusesUnknownCommandsAndArguments() {
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(probe(), arguments);
    QVERIFY(process.waitForStarted(15000));
    // Closing input at once means a probe that did read standard input could not wait on it.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    QVERIFY(!process.readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(ProbeParseTest)
#include "tst_probeparse.moc"
