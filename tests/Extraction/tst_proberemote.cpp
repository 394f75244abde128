#include "HttpTestServer.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using pinlet::test::HttpRequest;
using pinlet::test::HttpResponse;
using pinlet::test::HttpTestServer;

// pinlet-probe parse --remote runs each input line through the remote parser; a failed call
// becomes an error line for that input and the run goes on.
class ProbeRemoteTest : public QObject {
    Q_OBJECT
private slots:
    void answersEachLineThroughTheService();
};

void ProbeRemoteTest::answersEachLineThroughTheService() {
    const QString probe = QStringLiteral(PINLET_PROBE_PATH);
    QVERIFY2(QFile::exists(probe), qPrintable(probe));
    HttpTestServer server;
    server.setHandler([](const HttpRequest& request) {
        if (request.body.contains("down"))
            return HttpResponse::plain(500, "overloaded");
        if (request.body.contains("4711"))
            return HttpResponse::json(200, R"({"service":"Acme","code":"4711"})");
        return HttpResponse::json(200, R"({"service":"","code":null})");
    });

    QProcess process;
    process.start(probe, {"parse", "--remote", server.baseURL()});
    QVERIFY(process.waitForStarted(15000));
    process.write(R"({"id":1,"text":"Acme code 4711"})"
                  "\n"
                  R"({"id":"two","text":"hello"})"
                  "\n"
                  R"({"id":3,"text":"service down"})"
                  "\n"
                  R"({"id":4,"text":""})"
                  "\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const auto lines = process.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> expected{
        R"({"id":1,"result":{"service":"Acme","code":"4711"}})",
        R"({"id":"two","result":null})",
        R"x({"id":3,"error":"The operation couldn't be completed. (pinlet.AIOTPParserError error 0.)"})x",
        R"x({"id":4,"error":"The operation couldn't be completed. (pinlet.AIOTPParserError error 2.)"})x",
    };
    QCOMPARE(lines, expected);
    // The empty text never reached the service.
    QCOMPARE(server.requestCount(), 3);
    // What the service said stays out of the output and out of standard error.
    const auto errors = process.readAllStandardError();
    QVERIFY(!errors.contains("overloaded"));
    QVERIFY(errors.contains("Error: APIClient.post: HTTP error 500 - <private>"));
}

QTEST_GUILESS_MAIN(ProbeRemoteTest)
#include "tst_proberemote.moc"
