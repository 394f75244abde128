/*
 * Drives the shared AnalyticsClient against a loopback HttpTestServer. Each test reconfigures the
 * singleton through setup with a host and key, calls capture, and observes the outcome through the
 * sent and skipped signals and the server's recorded requests or connections. Covered cases are
 * ordered delivery with a stable distinct_id, no traffic when host or key is missing, single
 * logged failures without retry, and a host that forms no URL. Configuration persists between
 * tests on the shared instance, so cleanupTestCase clears it.
 */
#include "HttpTestServer.h"
#include "LogProbe.h"
#include "Platform/AnalyticsClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace pinlet;
using pinlet::test::HttpRequest;
using pinlet::test::HttpResponse;
using pinlet::test::HttpTestServer;

namespace {

// A missing or non-object body gives an empty object, so the field checks below fail rather than
// crash.
QJsonObject bodyOf(const HttpRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

// A loopback port with nothing listening on it.
quint16 closedPort() {
    // Listening on port 0 picks a free port; the server closes when it leaves scope, so the
    // returned port then has no listener and connecting to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class AnalyticsClientTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Loopback traffic must never be routed through a proxy of the environment.
        qputenv("no_proxy", "127.0.0.1,localhost");
        // Both spellings are set because either may be read.
        qputenv("NO_PROXY", "127.0.0.1,localhost");
    }

    void postsEachEventInOrder() {
        HttpTestServer server;
        QVERIFY(server.isListening());
        AnalyticsClient::setup(server.baseURL(), QStringLiteral("phc_testkey"));
        QVERIFY(AnalyticsClient::shared().isConfigured());
        // Created before any capture so every emission is recorded.
        QSignalSpy sent(&AnalyticsClient::shared(), &AnalyticsClient::sent);

        const QStringList events{QStringLiteral("pinlet.init"), QStringLiteral("pinlet.copyToClipboard"),
                                 QStringLiteral("onboarding_completed")};
        for (const QString& event : events)
            AnalyticsClient::capture(event);

        // Server arrival and the client's sent signals are separate events, so the signals are
        // awaited too.
        QVERIFY(server.waitForRequests(3));
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 3, 15000);
        const QList<HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 3);
        // Taken from the first body; every body, including the first, must carry this same
        // non-empty value.
        QString distinctId;
        for (int i = 0; i < 3; ++i) {
            const HttpRequest& request = requests.at(i);
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.target, QByteArray("/capture/"));
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            const QJsonObject body = bodyOf(request);
            QCOMPARE(body.value(QStringLiteral("event")).toString(), events.at(i));
            QCOMPARE(body.value(QStringLiteral("api_key")).toString(), QStringLiteral("phc_testkey"));
            // Capturing without properties sends an empty object.
            QVERIFY(body.value(QStringLiteral("properties")).toObject().isEmpty());
            QVERIFY(!body.value(QStringLiteral("timestamp")).toString().isEmpty());
            if (i == 0)
                distinctId = body.value(QStringLiteral("distinct_id")).toString();
            QVERIFY(!distinctId.isEmpty());
            QCOMPARE(body.value(QStringLiteral("distinct_id")).toString(), distinctId);
            QCOMPARE(sent.at(i).at(0).toString(), events.at(i));
            // The second argument of sent is the success flag.
            QCOMPARE(sent.at(i).at(1).toBool(), true);
        }
    }

    void sendsNothingWhenUnconfigured_data() {
        QTest::addColumn<bool>("withHost");
        QTest::addColumn<QString>("key");
        QTest::newRow("no host, no key") << false << QString();
        QTest::newRow("host, no key") << true << QString();
        // A key of only spaces counts as no key.
        QTest::newRow("host, blank key") << true << QStringLiteral("  ");
        QTest::newRow("no host, key") << false << QStringLiteral("phc_testkey");
    }

    void sendsNothingWhenUnconfigured() {
        QFETCH(bool, withHost);
        QFETCH(QString, key);
        HttpTestServer server;
        AnalyticsClient::setup(withHost ? server.baseURL() : QString(), key);
        QVERIFY(!AnalyticsClient::shared().isConfigured());
        QSignalSpy skipped(&AnalyticsClient::shared(), &AnalyticsClient::skipped);
        QSignalSpy sent(&AnalyticsClient::shared(), &AnalyticsClient::sent);

        AnalyticsClient::capture(QStringLiteral("pinlet.init"));

        // The skip is reported through the skipped signal, which the spy waits for after capture
        // returns.
        QVERIFY(skipped.wait(15000));
        QCOMPARE(skipped.first().first().toString(), QStringLiteral("pinlet.init"));
        QCOMPARE(sent.count(), 0);
        // Zero connections proves no request was even attempted when a host was configured.
        QCOMPARE(server.connectionCount(), 0);
    }

    void failedPostIsLoggedAndDropped_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("status 500") << true;
        QTest::newRow("nothing listening") << false;
    }

    void failedPostIsLoggedAndDropped() {
        QFETCH(bool, reachable);
        HttpTestServer server;
        // Every request is answered with status 500.
        server.setHandler([](const HttpRequest&) { return HttpResponse::json(500, R"({"error":"down"})"); });
        const QString host =
            reachable ? server.baseURL() : QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        AnalyticsClient::setup(host, QStringLiteral("phc_testkey"));
        QSignalSpy sent(&AnalyticsClient::shared(), &AnalyticsClient::sent);

        const test::LogProbe logs;
        AnalyticsClient::capture(QStringLiteral("pinlet.init"));

        // sent still fires for a failed post, with the flag false.
        QVERIFY(sent.wait(30000));
        QCOMPARE(sent.first().at(1).toBool(), false);
        // Exactly one error line is logged for the failure.
        QCOMPARE(logs.lines(QStringLiteral("analyticsClient.capture.error: ")).size(), 1);
        // Dropped, not retried: the next event is the only further traffic.
        AnalyticsClient::capture(QStringLiteral("pinlet.copyToClipboard"));
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 30000);
        // With the server reachable, both posts arrive and get 500; with the closed port, none
        // connects.
        QCOMPARE(server.requestCount(), reachable ? 2 : 0);
    }

    void hostWithoutSchemeIsRejectedWhenItFormsNoURL() {
        // The space keeps this from forming a valid URL, so the post fails and sent reports false.
        AnalyticsClient::setup(QStringLiteral("exa mple"), QStringLiteral("phc_testkey"));
        QSignalSpy sent(&AnalyticsClient::shared(), &AnalyticsClient::sent);
        AnalyticsClient::capture(QStringLiteral("pinlet.init"));
        QVERIFY(sent.wait(15000));
        QCOMPARE(sent.first().at(1).toBool(), false);
    }

    // Clears the shared configuration so later code using the singleton starts unconfigured.
    void cleanupTestCase() { AnalyticsClient::setup({}, {}); }
};

QTEST_GUILESS_MAIN(AnalyticsClientTest)
#include "tst_analyticsclient.moc"
