// A real browser as the bridge's peer: headless Chromium loads the test extension under
// tests/Services/extension, whose manifest key gives it the companion extension's identifier,
// so its service worker connects with the extension's own Origin. The worker posts everything it
// receives to a loopback HTTP receiver of this test. All traffic stays on 127.0.0.1.
#include "Services/BrowserManager.h"
#include "WebSocket/WebSocketConnection.h"

#include "Messages/MessageManager.h"

#include "HttpTestServer.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace pinlet;
using pinlet::test::HttpTestServer;

namespace {

constexpr int startupWaitMs = 90'000; // a cold browser start on a loaded machine
constexpr int waitMs = 30'000;

class NoCodeParser : public OTPParserProtocol {
public:
    std::optional<ParsedOTP> parseMessage(std::string_view) override { return std::nullopt; }
};

struct Report {
    QString kind;
    QJsonValue data;
};

QList<Report> reports(const HttpTestServer& receiver) {
    QList<Report> result;
    for (const auto& request : receiver.requests()) {
        const QJsonObject object = QJsonDocument::fromJson(request.body).object();
        result.append({object.value("kind").toString(), object.value("data")});
    }
    return result;
}

bool hasMessage(const HttpTestServer& receiver, const QString& text) {
    const auto all = reports(receiver);
    return std::any_of(all.begin(), all.end(), [&](const Report& report) {
        return report.kind == "message" && report.data.toString() == text;
    });
}

bool copyExtension(const QString& from, const QString& to, quint16 bridgePort, quint16 reportPort) {
    for (const QString& name : {QStringLiteral("manifest.json"), QStringLiteral("sw.js")}) {
        if (!QFile::copy(from + '/' + name, to + '/' + name))
            return false;
    }
    QFile config(to + QStringLiteral("/config.json"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    const QJsonObject ports{{"bridgePort", bridgePort}, {"reportPort", reportPort}};
    return config.write(QJsonDocument(ports).toJson()) > 0;
}

} // namespace

class BrowserChromiumTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void extensionIsAcceptedAndReceivesPushedCodes();

private:
    QString chromium_;
    QProcess browser_;
};

void BrowserChromiumTest::initTestCase() {
    chromium_ = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium_.isEmpty())
        QSKIP("Chromium is not installed (scripts/install-deps.sh installs it)");
}

void BrowserChromiumTest::cleanup() {
    if (browser_.state() != QProcess::NotRunning) {
        browser_.terminate();
        if (!browser_.waitForFinished(10'000)) {
            browser_.kill();
            browser_.waitForFinished(10'000);
        }
    }
}

void BrowserChromiumTest::extensionIsAcceptedAndReceivesPushedCodes() {
    test::TemporaryHome home;
    MessageManager messages(std::make_unique<NoCodeParser>());
    BrowserManager manager(&messages);
    manager.startServer();
    QVERIFY(manager.isServerListening());

    HttpTestServer receiver;
    QVERIFY(receiver.isListening());
    QTemporaryDir extension;
    QTemporaryDir profile;
    QVERIFY(extension.isValid() && profile.isValid());
    QVERIFY(copyExtension(QStringLiteral(PINLET_TEST_EXTENSION_DIR), extension.path(),
                          BrowserManager::defaultPort, receiver.port()));

    const QString log = QDir(test::outputDirectory()).filePath(QStringLiteral("chromium-bridge.log"));
    QDir().mkpath(test::outputDirectory());
    // Should this test be killed (a CTest time-out), the browser must not outlive it.
    browser_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    browser_.setProcessChannelMode(QProcess::MergedChannels);
    browser_.setStandardOutputFile(log);
    browser_.start(chromium_, {
                                  QStringLiteral("--headless=new"),
                                  QStringLiteral("--no-sandbox"),
                                  QStringLiteral("--disable-gpu"),
                                  QStringLiteral("--no-first-run"),
                                  QStringLiteral("--disable-background-networking"),
                                  QStringLiteral("--disable-component-update"),
                                  QStringLiteral("--disable-sync"),
                                  QStringLiteral("--disable-default-apps"),
                                  QStringLiteral("--disable-domain-reliability"),
                                  QStringLiteral("--no-pings"),
                                  QStringLiteral("--no-proxy-server"),
                                  // Nothing but loopback: every other host fails to resolve.
                                  QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1"),
                                  // The worker's console (connection errors) goes to the log file.
                                  QStringLiteral("--enable-logging=stderr"),
                                  QStringLiteral("--v=0"),
                                  QStringLiteral("--user-data-dir=") + profile.path(),
                                  // Debian's Chromium 156 honours --load-extension as it is; builds
                                  // that switch it off by default need this.
                                  QStringLiteral("--disable-features=DisableLoadExtensionCommandLineSwitch"),
                                  QStringLiteral("--disable-extensions-except=") + extension.path(),
                                  QStringLiteral("--load-extension=") + extension.path(),
                                  QStringLiteral("about:blank"),
                              });
    QVERIFY2(browser_.waitForStarted(waitMs), qPrintable(browser_.errorString()));

    // Not QTRY: on failure it would wait twice as long again only to report the delay.
    const bool connected = QTest::qWaitFor(
        [&] { return !manager.connectedWebSockets().isEmpty() || browser_.state() == QProcess::NotRunning; },
        startupWaitMs);
    QVERIFY2(browser_.state() != QProcess::NotRunning, "Chromium ended early; see chromium-bridge.log");
    QVERIFY2(connected, "The extension did not connect; see chromium-bridge.log");
    QCOMPARE(manager.connectedWebSockets().size(), 1);
    QCOMPARE(manager.connectedWebSockets().first()->clientName(), QStringLiteral("Chrome"));
    QCOMPARE(manager.connectedBrowsersSummary(), QStringLiteral("Chrome connected"));
    QTRY_VERIFY_WITH_TIMEOUT(hasMessage(receiver, R"({"event":"app.ready","data":[]})"), waitMs);

    MessagePair pair{
        Message{makeUUID(), "guid-chromium", "Your code is 834271", "+15550100", std::nullopt, false, false},
        ParsedOTP{"example", "834271"}};
    manager.sendNotificationToBrowsers(pair);
    QTRY_VERIFY_WITH_TIMEOUT(hasMessage(receiver, R"({"event":"code.received","data":{"code":"834271"}})"),
                             waitMs);

    // The worker saw exactly the greeting and the code, in that order, on one open socket.
    QStringList seen;
    for (const Report& report : reports(receiver)) {
        if (report.kind != "started")
            seen.append(report.kind + ':' + report.data.toVariant().toString());
    }
    QCOMPARE(seen, (QStringList{"open:", R"(message:{"event":"app.ready","data":[]})",
                                R"(message:{"event":"code.received","data":{"code":"834271"}})"}));
}

QTEST_MAIN(BrowserChromiumTest)
#include "tst_browser_chromium.moc"
