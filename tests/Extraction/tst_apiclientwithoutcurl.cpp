// The remote parser on a machine where libcurl cannot be loaded: the call fails as a transport
// failure that says so, sends nothing, and the next call fails the same way.
#include "Extraction/AIOTPParser.h"
#include "Foundation/CurlLibrary.h"
#include "HttpTestServer.h"
#include "LogProbe.h"

#include <QTest>

#include <optional>

using namespace pinlet;
using pinlet::test::HttpResponse;
using pinlet::test::HttpTestServer;

class APIClientWithoutCurlTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void callSaysLibcurlIsMissing();
};

void APIClientWithoutCurlTest::initTestCase() {
    // Runs once before any test function, so the parser's first attempt to load libcurl already
    // asks for this file name, which the checks below expect to find inside the error text.
    CurlLibrary::setFileNameForTesting("libcurl-absent-for-tests.so.4");
}

void APIClientWithoutCurlTest::callSaysLibcurlIsMissing() {
    HttpTestServer server;
    server.setHandler([](const test::HttpRequest&) { return HttpResponse::json(200, R"({"service":"s"})"); });
    AIOTPParser parser(APIClient(appLogger(), server.baseURL().toStdString()));

    for (int call = 0; call < 2; ++call) {
        // Made inside the loop, so each round's log checks see only the lines logged during that
        // round's call.
        test::LogProbe logs;
        std::optional<AIOTPParserError> error;
        try {
            parser.parseMessage("Your code is 123456");
        } catch (const AIOTPParserError& caught) {
            error = caught;
        }
        QVERIFY(error);
        QCOMPARE(error->errorCase(), AIOTPParserError::Case::apiError);
        const QString reason = QString::fromStdString(error->payload());
        QVERIFY2(reason.startsWith(QStringLiteral("libcurl could not be loaded: ")), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("libcurl-absent-for-tests.so.4")), qPrintable(reason));
        // The payload is the loader's own message unchanged; the parser's error log line checked
        // next only puts its prefix in front of it.
        QCOMPARE(reason, QString::fromStdString(CurlLibrary::loadError()));

        QCOMPARE(
            logs.lines().filter(QStringLiteral("Error: ")),
            QStringList{QStringLiteral("Error: AIOTPParser.parseMessage: Unexpected error - ") + reason});
        // The request is started and logged before the failed load stops it, and APIClient logs
        // nothing more about it.
        QCOMPARE(logs.lines(QStringLiteral("APIClient.")),
                 QStringList{QStringLiteral("Info: APIClient.post: Starting request to /api/extract-code")});
    }
    // Loading still fails after both calls, and the server saw no connection at all.
    QVERIFY(!CurlLibrary::load());
    QCOMPARE(server.connectionCount(), 0);
}

QTEST_GUILESS_MAIN(APIClientWithoutCurlTest)
#include "tst_apiclientwithoutcurl.moc"
