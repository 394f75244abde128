#include "ChatDatabaseFixture.h"
#include "ChatDatabaseWriter.h"
#include "HttpTestServer.h"
#include "PrivateBusTestMain.h"
#include "TemporaryHome.h"
#include "TestLogs.h"
#include "TestNotificationServer.h"
#include "WebSocketTestClient.h"
#include "X11Desktop.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace pinlet::test;

namespace {

constexpr int waitLimit = 30'000;
constexpr quint16 bridgePort = 9234;
const QByteArray extensionOrigin = "chrome-extension://ncgckpgimoclakgkmdfoopgibdocgjge";

// Runs a command to completion and returns its standard output.
QByteArray run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(waitLimit))
        return {};
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(waitLimit);
    return process.readAllStandardOutput();
}

struct WindowInfo {
    QString name;
    QRect geometry; // absolute
};

// Every named, mapped or not, window of the display as xwininfo lists them.
QList<WindowInfo> windows(const QProcessEnvironment& environment) {
    static const QRegularExpression line(
        QStringLiteral("^\\s*0x[0-9a-f]+ "
                       "\"([^\"]*)\":.*\\s(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)\\s*$"));
    QList<WindowInfo> out;
    const auto text = QString::fromUtf8(run("xwininfo", {"-root", "-tree"}, environment));
    for (const auto& row : text.split('\n')) {
        const auto match = line.match(row);
        if (match.hasMatch()) {
            out.append({match.captured(1), QRect(match.captured(4).toInt(), match.captured(5).toInt(),
                                                 match.captured(2).toInt(), match.captured(3).toInt())});
        }
    }
    return out;
}

// Geometries of the visible windows titled exactly `name`.
QList<QRect> visibleWindows(const QString& name, const QProcessEnvironment& environment) {
    QList<QRect> out;
    const auto ids = QString::fromUtf8(
                         run("xdotool", {"search", "--onlyvisible", "--name", '^' + name + '$'}, environment))
                         .split('\n', Qt::SkipEmptyParts);
    for (const auto& id : ids) {
        const auto info = QString::fromUtf8(run("xwininfo", {"-id", id}, environment));
        auto number = [&info](const char* label) {
            const QRegularExpression re(QString::fromLatin1(label) + QString::fromLatin1(":\\s+(-?\\d+)"));
            return re.match(info).captured(1).toInt();
        };
        out.append(QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                         number("Height")));
    }
    return out;
}

QString clipboard(const QProcessEnvironment& environment) {
    return QString::fromUtf8(run("xclip", {"-selection", "clipboard", "-o"}, environment));
}

bool portOpen() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, bridgePort);
    return socket.waitForConnected(2000);
}

// The running application with everything it printed on standard error, which the test's log
// folder keeps too.
class RunningPinlet {
public:
    explicit RunningPinlet(const QProcessEnvironment& environment)
        : logFile_(TestLogs::path(QStringLiteral("pinlet.log"))) {
        (void)logFile_.open(QIODevice::WriteOnly);
        process_.setProcessEnvironment(environment);
        process_.setProgram(QStringLiteral(PINLET_APP_PATH));
        process_.start();
    }
    ~RunningPinlet() {
        process_.terminate();
        if (!process_.waitForFinished(waitLimit))
            process_.kill();
        standardError();
    }
    bool isRunning() const { return process_.state() == QProcess::Running; }
    // Waits for the process to end by itself; false when it is still running after `timeout`.
    bool waitForExit(int timeout) { return process_.waitForFinished(timeout); }
    bool exitedWithStatusZero() const {
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    // "status 0", "status 1", "a crash".
    QByteArray howItEnded() const {
        return process_.exitStatus() == QProcess::NormalExit
                   ? "status " + QByteArray::number(process_.exitCode())
                   : QByteArray("a crash");
    }
    const QByteArray& standardError() {
        const QByteArray more = process_.readAllStandardError();
        logFile_.write(more);
        logFile_.flush();
        log_ += more;
        return log_;
    }
    bool waitForLogLine(const QByteArray& text, int timeout = waitLimit) {
        return QTest::qWaitFor([&] { return standardError().contains(text); }, timeout);
    }

private:
    QFile logFile_;
    QProcess process_;
    QByteArray log_;
};

std::optional<QJsonObject> nextTextMessage(WebSocketTestClient& client) {
    while (auto frame = client.readFrame()) {
        if (frame->opcode == 1)
            return QJsonDocument::fromJson(frame->payload).object();
    }
    return std::nullopt;
}

// Each way of quitting is tried a few times: what goes wrong at the end of a process depends on
// where its threads are at that moment.
constexpr int quitRuns = 3;

// Writes the preferences file with the given lines, as a user's earlier settings left it.
bool writeSettings(const TemporaryHome& home, const QByteArray& lines) {
    QDir().mkpath(home.configPath() + "/Pinlet");
    QFile file(home.configPath() + "/Pinlet/Pinlet.ini");
    return file.open(QIODevice::WriteOnly) && file.write("[General]\n" + lines + "\n") > 0;
}

// `count` incoming SMS with a code each, a tenth of a second apart from 23 hours ago on.
QString backlog(int count) {
    const auto start = ChatDatabaseFixture::databaseTime(QDateTime::currentDateTimeUtc().addSecs(-23 * 3600));
    return QStringLiteral(
               "INSERT INTO handle (id, country, service, uncanonicalized_id) "
               "VALUES ('+15555550100', 'us', 'SMS', '+15555550100');\n"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO message (guid, text, handle_id, service, account, date, is_from_me, is_read, "
               "is_sent, part_count) "
               "SELECT printf('BACKLOG-%08d', i), printf('Your Acme code is %06d', i), "
               "(SELECT ROWID FROM handle WHERE id = '+15555550100' AND service = 'SMS'), 'SMS', "
               "'P:+15555550199', %2 + i * 100000000, 0, 0, 0, 1 FROM n;")
        .arg(count)
        .arg(start);
}

} // namespace

class EndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void codesReachPanelNotificationExtensionAndClipboard();
    void onboardingUntilTheDatabaseAppears();
    void launchDecidesOnTheNotificationServiceWithinTheBound_data();
    void launchDecidesOnTheNotificationServiceWithinTheBound();
    void quitDuringARemoteParseEndsAtOnce();
    void quitDuringALongSyncEndsAtOnce();

private:
    QProcessEnvironment desktopEnvironment(const TemporaryHome& home) const;
    // The tray icon's place, once it is embedded in the tray.
    std::optional<QRect> trayIcon(const QProcessEnvironment& environment) const;
    // Clicks the tray icon and returns the panel's place once it shows.
    std::optional<QRect> openPanel(const QRect& icon, const QProcessEnvironment& environment) const;
    // Quits from the panel and checks that the process ended by itself with status 0.
    void expectCleanQuit(RunningPinlet& pinlet, const QRect& panel);

    std::unique_ptr<X11Desktop> desktop_;
};

void EndToEndTest::initTestCase() {
    desktop_ = std::make_unique<X11Desktop>();
    QString error;
    QVERIFY2(desktop_->start(&error), qPrintable(error));
    QVERIFY2(desktop_->startTray(&error), qPrintable(error));
}

QProcessEnvironment EndToEndTest::desktopEnvironment(const TemporaryHome& home) const {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.configPath());
    environment.insert("DISPLAY", desktop_->display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // An X11 desktop: a Wayland session of the developer's must not take the clipboard's copies.
    environment.remove("WAYLAND_DISPLAY");
    // The steps this test waits for are info lines, which reach standard error only when asked for.
    environment.insert("QT_LOGGING_RULES", "pinlet.*.info=true");
    environment.remove("PINLET_TEST_OUTPUT_DIR");
    return environment;
}

void EndToEndTest::codesReachPanelNotificationExtensionAndClipboard() {
    TemporaryHome home;
    const auto environment = desktopEnvironment(home);
    TestNotificationServer notifications;
    QVERIFY(notifications.start());

    const auto now = QDateTime::currentDateTimeUtc();
    {
        ChatDatabaseFixture database(home.databasePath());
        QVERIFY2(database.isValid(), qPrintable(database.errorString()));
        auto at = [](const QDateTime& when) { return ChatDatabaseFixture::databaseTime(when); };
        database.addMessage({.text = "Your Acme code is 482913", .date = at(now.addSecs(-3600))});
        database.addMessage({.text = "Use 731904 to sign in to Globex", .date = at(now.addSecs(-600))});
        database.addMessage({.text = "Your code is 555001", .date = at(now.addSecs(-25 * 3600))});
        database.addMessage(
            {.text = "iMessage code 660022", .date = at(now.addSecs(-300)), .service = "iMessage"});
    }
    ChatDatabaseWriter writer(home.databasePath());
    QVERIFY2(writer.isValid(), qPrintable(writer.errorString()));

    RunningPinlet pinlet(environment);
    QVERIFY(pinlet.waitForLogLine("browserManager.startServer.success, port=9234"));
    QVERIFY(pinlet.waitForLogLine("messageManager.loadMessagesAfterDate: Successfully loaded 2 messages"));

    // The tray icon is embedded in the tray host.
    const auto icon = trayIcon(environment);
    QVERIFY(icon);

    WebSocketTestClient extension;
    const auto response = extension.handshake(
        bridgePort, {{"Origin", extensionOrigin}, {"User-Agent", "Mozilla/5.0 Chrome/156.0 Safari/537.36"}});
    QVERIFY(response);
    QCOMPARE(response->status, 101);
    const auto ready = nextTextMessage(extension);
    QVERIFY(ready);
    QCOMPARE(ready->value("event").toString(), QString("app.ready"));

    // The codes of the last 24 hours are in the panel: the newest one is its top row. Nobody was
    // told of them.
    auto openPanel = [&] { return this->openPanel(*icon, environment); };
    auto clickTopCode = [&](const QRect& panel) { desktop_->click(panel.topLeft() + QPoint(100, 78)); };
    auto panelClosed = [&] {
        return QTest::qWaitFor(
            [&] {
                const auto open = visibleWindows("Pinlet", environment);
                return std::none_of(open.begin(), open.end(),
                                    [](const QRect& r) { return r.width() >= 300; });
            },
            waitLimit);
    };

    auto panel = openPanel();
    QVERIFY2(panel, "the panel did not open");
    clickTopCode(*panel);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(environment), QString("731904"), waitLimit);
    QVERIFY(panelClosed());
    auto picked = nextTextMessage(extension);
    QVERIFY(picked);
    QCOMPARE(picked->value("event").toString(), QString("code.received"));
    QCOMPARE(picked->value("data").toObject().value("code").toString(), QString("731904"));
    QCOMPARE(notifications.notifications().size(), 0);

    // A new SMS, written by another process, is posted once, pushed, and shown at the top.
    QVERIFY(!writer.addMessage({.text = "Your Initech verification code is 904417"}).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(notifications.notifications().size(), 1, waitLimit);
    const auto posted = notifications.notifications().front();
    QCOMPARE(posted.summary, QString("New authentication code received"));
    QCOMPARE(posted.body, QString("904417"));
    const auto pushed = nextTextMessage(extension);
    QVERIFY(pushed);
    QCOMPARE(pushed->value("event").toString(), QString("code.received"));
    QCOMPARE(pushed->value("data").toObject().value("code").toString(), QString("904417"));

    // Activating the notification copies its code while the application runs.
    run("xclip", {"-selection", "clipboard", "-i"}, environment, "something else");
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(environment), QString("something else"), waitLimit);
    QVERIFY(notifications.invokeAction(posted.id, "default"));
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(environment), QString("904417"), waitLimit);

    // The new code is the panel's top row.
    run("xclip", {"-selection", "clipboard", "-i"}, environment, "something else");
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(environment), QString("something else"), waitLimit);
    panel = openPanel();
    QVERIFY2(panel, "the panel did not open again");
    clickTopCode(*panel);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard(environment), QString("904417"), waitLimit);
    QVERIFY(panelClosed());
    QCOMPARE(notifications.notifications().size(), 1);
    QVERIFY(pinlet.isRunning());

    // Standard error may be persisted by the desktop: it holds no code and no message text.
    const auto log = pinlet.standardError();
    for (const char* secret : {"482913", "731904", "904417", "555001", "Acme", "Globex", "Initech"})
        QVERIFY2(!log.contains(secret), secret);
}

void EndToEndTest::onboardingUntilTheDatabaseAppears() {
    TemporaryHome home;
    const auto environment = desktopEnvironment(home);
    TestNotificationServer notifications;
    QVERIFY(notifications.start());

    RunningPinlet pinlet(environment);
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows("Welcome to Pinlet", environment).isEmpty(), waitLimit);
    QVERIFY(pinlet.waitForLogLine("appStateManager.startPermissionCheck"));
    QVERIFY(!pinlet.standardError().contains("messageManager.startListening"));
    QVERIFY(!pinlet.standardError().contains("browserManager.startServer"));
    QVERIFY(!portOpen());

    // The 5-second re-check finds the database and starts monitoring and the endpoint.
    ChatDatabaseFixture database(home.databasePath());
    QVERIFY2(database.isValid(), qPrintable(database.errorString()));
    QVERIFY(pinlet.waitForLogLine("messageManager.startListening"));
    QVERIFY(pinlet.waitForLogLine("browserManager.startServer.success, port=9234"));
    QVERIFY(portOpen());
    // The onboarding stays until the user completes it.
    QVERIFY(!visibleWindows("Welcome to Pinlet", environment).isEmpty());
}

void EndToEndTest::launchDecidesOnTheNotificationServiceWithinTheBound_data() {
    QTest::addColumn<bool>("serviceComesUp");
    QTest::newRow("a second after Pinlet") << true;
    QTest::newRow("never") << false;
}

void EndToEndTest::launchDecidesOnTheNotificationServiceWithinTheBound() {
    QFETCH(bool, serviceComesUp);
    TemporaryHome home;
    const auto environment = desktopEnvironment(home);
    ChatDatabaseFixture database(home.databasePath());
    QVERIFY2(database.isValid(), qPrintable(database.errorString()));
    // A desktop that starts its notification daemon after Pinlet, at login.
    TestNotificationServer notifications;
    if (serviceComesUp)
        QVERIFY2(notifications.startDelayed(std::chrono::seconds(1)), qPrintable(notifications.lastError()));

    RunningPinlet pinlet(environment);
    if (serviceComesUp) {
        // The bus announces the service to a main thread that is free to hear it: monitoring starts
        // as soon as it is there, and no onboarding ever opens.
        QVERIFY(pinlet.waitForLogLine("browserManager.startServer.success, port=9234"));
        QVERIFY(pinlet.standardError().contains("messageManager.startListening"));
        QVERIFY2(!pinlet.standardError().contains("appStateManager.startOnboarding"),
                 pinlet.standardError().constData());
        QVERIFY(visibleWindows("Welcome to Pinlet", environment).isEmpty());
    } else {
        // With no service by the 5-second bound, the onboarding opens and monitoring waits.
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows("Welcome to Pinlet", environment).isEmpty(), waitLimit);
        QVERIFY(pinlet.waitForLogLine("appStateManager.startPermissionCheck"));
        QVERIFY(!pinlet.standardError().contains("messageManager.startListening"));
        QVERIFY(!portOpen());
    }
    QVERIFY(pinlet.isRunning());
}

std::optional<QRect> EndToEndTest::trayIcon(const QProcessEnvironment& environment) const {
    std::optional<QRect> icon;
    (void)QTest::qWaitFor(
        [&] {
            const auto all = windows(environment);
            // trayer's window; an icon is in place once it lies inside it.
            const auto tray =
                std::find_if(all.begin(), all.end(), [](const auto& w) { return w.name == "panel"; });
            if (tray == all.end())
                return false;
            for (const auto& window : all) {
                if (window.name == "Pinlet" && window.geometry.width() > 1 &&
                    tray->geometry.contains(window.geometry))
                    icon = window.geometry;
            }
            return icon.has_value();
        },
        waitLimit);
    return icon;
}

std::optional<QRect> EndToEndTest::openPanel(const QRect& icon,
                                             const QProcessEnvironment& environment) const {
    desktop_->click(icon.center());
    std::optional<QRect> panel;
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& rect : visibleWindows("Pinlet", environment)) {
                if (rect.width() >= 300)
                    panel = rect;
            }
            return panel.has_value();
        },
        waitLimit);
    return panel;
}

void EndToEndTest::expectCleanQuit(RunningPinlet& pinlet, const QRect& panel) {
    // "Quit" is the panel's bottom row.
    desktop_->click(QPoint(panel.left() + 100, panel.bottom() - 14));
    // The limit only tells a hang from a slow machine.
    QVERIFY2(pinlet.waitForExit(waitLimit), "Pinlet did not end after Quit");
    QVERIFY2(pinlet.exitedWithStatusZero(),
             qPrintable("Pinlet ended with " + pinlet.howItEnded() + "; the end of its standard error:\n" +
                        pinlet.standardError().right(1000)));
}

// Quit while the remote parser waits for the extraction service: the request goes through an
// HTTPS proxy of the test's own whose tunnel leads nowhere, so that the TLS handshake has begun
// and stalls. Quitting ends the sync and its request before the process ends: nothing of it may
// run on while the libraries clean up after main().
void EndToEndTest::quitDuringARemoteParseEndsAtOnce() {
    HttpTestServer proxy;
    proxy.setHandler([](const HttpRequest& request) {
        return request.method == "CONNECT"
                   ? HttpResponse::neverAnswer("HTTP/1.1 200 Connection established\r\n\r\n")
                   : HttpResponse::plain(400, {});
    });
    TestNotificationServer notifications;
    QVERIFY(notifications.start());
    for (int run = 0; run < quitRuns; ++run) {
        TemporaryHome home;
        auto environment = desktopEnvironment(home);
        for (const char* name : {"https_proxy", "HTTPS_PROXY"})
            environment.insert(name, proxy.baseURL());
        for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
            environment.remove(name);
        QVERIFY(writeSettings(home, "useAIForParsing=true"));
        ChatDatabaseFixture database(home.databasePath());
        QVERIFY2(database.isValid(), qPrintable(database.errorString()));

        RunningPinlet pinlet(environment);
        QVERIFY(
            pinlet.waitForLogLine("messageManager.loadMessagesAfterDate: Successfully loaded 0 messages"));
        const auto icon = trayIcon(environment);
        QVERIFY(icon);
        const auto panel = openPanel(*icon, environment);
        QVERIFY2(panel, "the panel did not open");

        // An SMS arrives; Quit comes as soon as its parse has reached the proxy.
        const auto requests = proxy.requestCount();
        QVERIFY(!database.addMessage({.text = "Your Acme code is 482913"}).isEmpty());
        QVERIFY(proxy.waitForRequests(requests + 1, std::chrono::milliseconds(waitLimit)));
        expectCleanQuit(pinlet, *panel);
        if (QTest::currentTestFailed())
            return;
    }
}

// Quit while the first sync of a run works through a huge backlog: 200,000 SMS of the last day.
void EndToEndTest::quitDuringALongSyncEndsAtOnce() {
    TestNotificationServer notifications;
    QVERIFY(notifications.start());
    TemporaryHome home;
    const auto environment = desktopEnvironment(home);
    ChatDatabaseFixture database(home.databasePath());
    QVERIFY2(database.isValid(), qPrintable(database.errorString()));
    QVERIFY2(database.execute(backlog(200'000)), qPrintable(database.errorString()));

    for (int run = 0; run < quitRuns; ++run) {
        RunningPinlet pinlet(environment);
        const auto icon = trayIcon(environment);
        QVERIFY(icon);
        const auto panel = openPanel(*icon, environment);
        QVERIFY2(panel, "the panel did not open");
        QVERIFY(pinlet.waitForLogLine("messageManager.loadMessagesAfterDate: Attempting to load messages"));
        expectCleanQuit(pinlet, *panel);
        if (QTest::currentTestFailed())
            return;
    }
}

PINLET_TEST_MAIN_WITH_PRIVATE_BUS(EndToEndTest)
#include "tst_endtoend.moc"
