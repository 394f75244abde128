/*
 * Drives the tray panel end to end with Qt Test: an AppMenu hosted in a StatusItem popup, fed by
 * real message, permission and browser managers. The Panel fixture builds a temporary home with a
 * chat database, a MessageManager whose parser reads codes spelled out in message text, an
 * AppStateManager, a BrowserManager on a system-chosen port, and the tray item. Each case writes
 * messages, opens the panel, then checks rows, labels, the status line, geometry and palette
 * shades, plus side effects on the clipboard, websocket clients and an analytics server. The
 * notification server is shared by all cases, and cleanup restores it along with the global
 * palette and terminate handler so no case leaks state into the next.
 */
#include "ChatDatabaseFixture.h"
#include "Foundation/Settings.h"
#include "HttpTestServer.h"
#include "LogProbe.h"
#include "Messages/MessageManager.h"
#include "Platform/AnalyticsClient.h"
#include "Platform/Application.h"
#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"
#include "PrivateBusTestMain.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Panel/AppMenu.h"
#include "Views/Panel/CodesView.h"
#include "Views/Panel/MenuHeader.h"
#include "Views/Panel/MenuItemButtonStyle.h"
#include "Views/Panel/StatusView.h"
#include "WebSocketTestClient.h"

#include <QClipboard>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <optional>

using namespace pinlet;
using namespace std::chrono_literals;
using test::ChatMessage;
using test::WebSocketTestClient;

namespace {

// One code as the test wants the parser to report it; nullopt service: the parser found none.
struct Code {
    // The text after "Your code is " in the written message, and what the row's "code" label must
    // show.
    QString code;
    // nullopt writes no service suffix at all, while an empty QString writes the suffix with
    // nothing inside, so the parser reports an empty service rather than none.
    std::optional<QString> service;
};

// Messages say "Your code is <code>", optionally followed by "(service: <name>)" with a name
// that may be empty. The panel is what is under test here, so the parser reports exactly what
// the message spells out.
class SpelledOutParser : public OTPParserProtocol {
public:
    // Reports nullopt when the code marker is absent; otherwise the code runs to the service
    // marker or to the end, and the service runs to the last ')'. Example: "Your code is 7731"
    // gives code "7731" and no service; "Your code is 90210 (service: )" gives code "90210" and an
    // empty service, since start equals the ')' position.
    std::optional<ParsedOTP> parseMessage(std::string_view message) override {
        constexpr std::string_view codeMarker = "Your code is ";
        constexpr std::string_view serviceMarker = " (service: ";
        const auto codeAt = message.find(codeMarker);
        if (codeAt == std::string_view::npos)
            return std::nullopt;
        const auto codeStart = codeAt + codeMarker.size();
        // The search starts after the code marker, so a service marker appearing earlier in the
        // text is ignored.
        const auto serviceAt = message.find(serviceMarker, codeStart);
        ParsedOTP otp;
        otp.code = std::string(message.substr(
            codeStart, serviceAt == std::string_view::npos ? std::string_view::npos : serviceAt - codeStart));
        if (serviceAt != std::string_view::npos) {
            const auto start = serviceAt + serviceMarker.size();
            // The length is measured to the last ')' in the whole message, so a name containing
            // ')' is kept up to the final one.
            otp.service = std::string(message.substr(start, message.rfind(')') - start));
        }
        return otp;
    }
};

// Builds the exact text SpelledOutParser decodes. For example, {"604213", "dropbox"} becomes "Your
// code is 604213 (service: dropbox)", and a nullopt service leaves the suffix off.
QString messageText(const Code& code) {
    QString text = QStringLiteral("Your code is ") + code.code;
    if (code.service)
        text += QStringLiteral(" (service: ") + *code.service + QLatin1Char(')');
    return text;
}

// addCodes writes these in list order, so 604213 is the oldest and 816204 the newest. The three
// newest, shown newest first, are 816204, G-730145, 492015.
const QList<Code> fiveCodes = {
    {QStringLiteral("604213"), QStringLiteral("dropbox")},
    {QStringLiteral("381907"), QStringLiteral("paypal")},
    {QStringLiteral("492015"), QStringLiteral("github")},
    {QStringLiteral("G-730145"), QStringLiteral("google")},
    {QStringLiteral("816204"), QStringLiteral("amazon")},
};

// Finds a child label by object name. On a miss it returns a placeholder naming the label, so a
// failing QCOMPARE shows which label was absent instead of dereferencing null.
QString labelText(QWidget* row, const char* name) {
    auto* label = row->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

// Reads the "code" label of each row in the order the codes view holds them, which the tests treat
// as top to bottom.
QStringList shownCodes(AppMenu* menu) {
    QStringList codes;
    for (MenuItemButtonStyle* row : menu->codesView()->rows())
        codes << labelText(row, "code");
    return codes;
}

// isVisibleTo the top-level window judges the widget and its parents without requiring the window
// itself to be on screen.
bool shown(QWidget* widget) {
    return widget->isVisibleTo(widget->window());
}

// A dark scheme as a desktop hands it over: its own window, text and button colours, and the
// placeholder colour left at Qt's default, half-transparent black.
QPalette darkPalette() {
    // Starts from a default palette, so every role not set below keeps its default value.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(38, 38, 40));
    palette.setColor(QPalette::WindowText, QColor(236, 236, 236));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::Text, QColor(236, 236, 236));
    palette.setColor(QPalette::Button, QColor(50, 50, 52));
    palette.setColor(QPalette::ButtonText, QColor(236, 236, 236));
    return palette;
}

// A real panel on real managers: a Messages database in a temporary home (or none), the
// monitor reading it, the permission state, the browser endpoint on a free loopback port, and
// the tray item whose popup hosts the menu.
class Panel {
private:
    // Declared first so that they outlive the managers reading them.
    test::TemporaryHome home_;
    // Null when the Panel is built withDatabase false; addCodes dereferences it, so it needs a
    // Panel built with a database.
    std::unique_ptr<test::ChatDatabaseFixture> database_;
    // Running offset in seconds, kept across addCodes calls, so every message is dated later than
    // all messages written before it.
    int written_ = 0;

public:
    // Owned here; AppMenu and BrowserManager receive raw pointers to it, which is why the
    // destructor removes the item first.
    std::unique_ptr<MessageManager> messageManager;
    std::unique_ptr<AppStateManager> appStateManager;
    std::unique_ptr<BrowserManager> browserManager;
    std::unique_ptr<StatusItem> item;
    // Panel never deletes it itself; it is handed to item in the constructor.
    AppMenu* menu = nullptr;

    // The steps are ordered on purpose. The database exists before anything could read it, and
    // permissions are known before the menu is built. The wait's result is discarded, so after 20
    // s construction continues with permissions still unknown.
    explicit Panel(bool withDatabase = true) {
        if (withDatabase)
            database_ = std::make_unique<test::ChatDatabaseFixture>(home_.databasePath());
        messageManager = std::make_unique<MessageManager>(std::make_unique<SpelledOutParser>());
        // Some cases run without a notification service, which the launch check would wait for.
        appStateManager = std::make_unique<AppStateManager>(AppStateManager::permissionCheckInterval,
                                                            std::chrono::milliseconds(200));
        // The panel shows what the launch check found, as it does once the application runs.
        (void)QTest::qWaitFor([this] { return appStateManager->permissionsKnown(); }, 20000);
        browserManager = std::make_unique<BrowserManager>(messageManager.get());
        // Port 0 leaves the choice of a free port to the system; listeningPort() reports the
        // actual one once the server listens.
        browserManager->setPort(0);
        item = std::make_unique<StatusItem>(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
        // The menu reads all three managers through raw pointers, so it must be gone before any of
        // them is destroyed.
        menu = new AppMenu(messageManager.get(), appStateManager.get(), browserManager.get());
        item->setContent(menu);
    }
    // After this body, members are destroyed in reverse declaration order: browserManager,
    // appStateManager, messageManager, database_, then home_.
    ~Panel() {
        // The menu goes with the panel window, before the managers it reads.
        item.reset();
    }

    // False when built without a database or when the fixture could not create a usable one.
    bool databaseIsValid() const { return database_ && database_->isValid(); }

    // Writes one message per code, oldest first, and waits until the monitor has published
    // them all.
    bool addCodes(const QList<Code>& codes) {
        // Each message is dated base plus written_ seconds. For example, one code then four codes
        // give offsets 1, then 2 to 5, each from a base ten minutes before that call.
        const auto base = QDateTime::currentDateTime().addSecs(-600);
        for (int index = 0; index < codes.size(); ++index) {
            ChatMessage message;
            message.text = messageText(codes[index]);
            message.date = test::ChatDatabaseFixture::databaseTime(base.addSecs(++written_));
            // An empty result from addMessage is taken as a failed write, and the whole call
            // fails.
            if (database_->addMessage(message).isEmpty())
                return false;
        }
        // The count is taken before listening starts, so it covers messages already published plus
        // the new ones. For example, 1 already shown plus 4 new expects 5.
        const std::size_t expected = messageManager->messages().size() + codes.size();
        messageManager->startListening();
        // The wait needs an exact match: more or fewer published messages make it fail after 20 s.
        return QTest::qWaitFor([&] { return messageManager->messages().size() == expected; }, 20000);
    }

    // Opens the panel as a click on a tray icon in the top-right corner of the screen does.
    bool open() {
        // availableGeometry leaves out the desktop's reserved areas. The 24x24 anchor sits 40 px
        // left of the right edge, at the top, where a tray icon would be.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        item->showPanel(QRect(area.right() - 40, area.top(), 24, 24));
        // Settling after exposure lets any status change started by opening finish before callers
        // check texts or positions.
        return QTest::qWaitForWindowExposed(item->panel()) && settle();
    }

    // Waits until no computation is pending and the status line has finished moving.
    bool settle() {
        // Pending events run first, so a refresh queued by the last change can start its
        // transition before the wait looks for one.
        QCoreApplication::processEvents();
        return QTest::qWaitFor([this] { return !menu->header()->statusView()->isInTransition(); }, 10000);
    }

    bool startEndpoint() {
        // The server state is read immediately after start, with no wait.
        browserManager->startServer();
        return browserManager->isServerListening();
    }

    // A browser extension connecting from Chrome (or whichever agent is given).
    std::unique_ptr<WebSocketTestClient> connectExtension(const QByteArray& userAgent) {
        auto client = std::make_unique<WebSocketTestClient>();
        // The handshake carries the extension origin and the given agent. Only status 101, the
        // websocket protocol switch, counts as accepted.
        const auto answer =
            client->handshake(browserManager->listeningPort(),
                              {{"Origin", BrowserManager::extensionOrigin}, {"User-Agent", userAgent}});
        if (!answer || answer->status != 101)
            return nullptr;
        // Pings are skipped. The first real frame must contain "app.ready", otherwise the client
        // is dropped and nullptr returned.
        const auto greeting = client->readFrameSkippingPings();
        if (!greeting || !greeting->payload.contains("app.ready"))
            return nullptr;
        return client;
    }

    // Writes the panel's current rendering as appmenu-<name>.png, creating the output directory
    // first.
    void saveScreenshot(const QString& name) {
        QDir().mkpath(test::outputDirectory());
        const QString path = test::outputDirectory() + QStringLiteral("/appmenu-%1.png").arg(name);
        // A failed save is recorded as a test failure, with the path as its message.
        QVERIFY2(item->panel()->grab().save(path), qPrintable(path));
    }
};

// statusLineFollowsConnectedBrowsers expects this agent to appear as "Chrome" in the status line.
constexpr QByteArrayView chromeAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
// The same test expects this agent to appear as "Brave".
constexpr QByteArrayView braveAgent = "Mozilla/5.0 (X11; Linux x86_64) Brave/1.60";

} // namespace

// Each private slot is one case. A name_data slot supplies rows to the slot of the same name,
// which then runs once per row.
class AppMenuTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void noCodes();
    void newestThreeCodesNewestFirst();
    void missingOrEmptyServiceName();
    void longCodeOrServiceIsCutInsideTheRow();
    void rowsKeepTheirIdentityWhileCodesArrive();
    void missingPermissionsShowOnlyOnboarding_data();
    void missingPermissionsShowOnlyOnboarding();
    void statusLineForEveryDiskState_data();
    void statusLineForEveryDiskState();
    void statusLineFollowsConnectedBrowsers();
    void longStatusIsCutOnOneLine();
    void permissionsAreAskedOncePerComputation();
    void clickOnCodeCopiesPushesAndClosesOnlyThePanel();
    void commandsAndShortcuts_data();
    void commandsAndShortcuts();
    void panelLayout();
    void darkPalette();

private:
    // Started once in initTestCase for all cases. missingPermissionsShowOnlyOnboarding stops it so
    // notifications are not authorized, and cleanup starts it again.
    test::TestNotificationServer notifications_;
};

void AppMenuTest::initTestCase() {
    QVERIFY(notifications_.start());
}

// Runs after every case, failed ones included. It undoes darkPalette's global palette, the no-op
// terminate handler from commandsAndShortcuts, and a stopped notification server.
void AppMenuTest::cleanup() {
    QApplication::setPalette(QPalette());
    Application::setTerminateHandler({});
    if (!notifications_.isRunning())
        QVERIFY(notifications_.start());
}

// An empty but valid database: the codes section shows its heading and the empty text, has no
// rows, and the status is "Ready".
void AppMenuTest::noCodes() {
    Panel panel;
    QVERIFY(panel.databaseIsValid());
    QVERIFY(panel.open());
    CodesView* codes = panel.menu->codesView();
    QVERIFY(shown(codes));
    QVERIFY(!shown(panel.menu->onboardingRow()));
    QVERIFY(shown(codes->emptyText()));
    QCOMPARE(codes->emptyText()->text(), QStringLiteral("No recent codes found"));
    QVERIFY(codes->rows().isEmpty());
    // Checks the section has labels at all, so the list comparison below is not passing on an
    // empty search.
    QVERIFY(codes->findChild<QLabel*>() != nullptr);
    QStringList texts;
    // Only labels that are shown are collected; hidden children of the codes view do not count.
    for (QLabel* label : codes->findChildren<QLabel*>())
        if (shown(label))
            texts << label->text();
    QCOMPARE(texts, QStringList({QStringLiteral("Recent codes"), QStringLiteral("No recent codes found")}));
    QCOMPARE(panel.menu->header()->statusView()->text(), QStringLiteral("Ready"));
    panel.saveScreenshot(QStringLiteral("no-codes"));
}

// One code is shown before the panel opens. The other four arrive while it is open, and only the
// newest three remain, newest first.
void AppMenuTest::newestThreeCodesNewestFirst() {
    Panel panel;
    QVERIFY(panel.addCodes({fiveCodes.first()}));
    QVERIFY(panel.open());
    QCOMPARE(shownCodes(panel.menu), QStringList{QStringLiteral("604213")});

    QVERIFY(panel.addCodes(fiveCodes.mid(1)));
    QTRY_COMPARE_WITH_TIMEOUT(
        shownCodes(panel.menu),
        QStringList({QStringLiteral("816204"), QStringLiteral("G-730145"), QStringLiteral("492015")}), 10000);
    const auto rows = panel.menu->codesView()->rows();
    QCOMPARE(labelText(rows[0], "service"), QStringLiteral("amazon"));
    QCOMPARE(labelText(rows[1], "service"), QStringLiteral("google"));
    QCOMPARE(labelText(rows[2], "service"), QStringLiteral("github"));
    QVERIFY(!shown(panel.menu->codesView()->emptyText()));
    for (MenuItemButtonStyle* row : rows) {
        auto* icon = row->findChild<QLabel*>(QStringLiteral("codeIcon"));
        QVERIFY(icon);
        // Every row's icon is 26x26 and has a pixmap.
        QCOMPARE(icon->size(), QSize(26, 26));
        QVERIFY(!icon->pixmap().isNull());
    }
    QVERIFY(panel.settle());

    // The pointer over the newest row, as a person about to click it sees the panel.
    StatusPanel* window = panel.item->panel();
    // The row centre is mapped into window coordinates, because the mouse event goes to the window
    // handle.
    QTest::mouseMove(window->windowHandle(), rows[0]->mapTo(window, rows[0]->rect().center()));
    QTRY_VERIFY_WITH_TIMEOUT(rows[0]->isHovering(), 10000);
    panel.saveScreenshot(QStringLiteral("codes"));
}

// Covers three service cases: present, absent (shown as "unknown") and empty (shown as an empty
// line). Since newest comes first, 90210 is row 0.
void AppMenuTest::missingOrEmptyServiceName() {
    Panel panel;
    QVERIFY(panel.addCodes({{QStringLiteral("204816"), QStringLiteral("github")},
                            {QStringLiteral("7731"), std::nullopt},
                            {QStringLiteral("90210"), QString()}}));
    QVERIFY(panel.open());
    const auto rows = panel.menu->codesView()->rows();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(labelText(rows[0], "code"), QStringLiteral("90210"));
    QCOMPARE(labelText(rows[0], "service"), QString());
    QCOMPARE(labelText(rows[1], "code"), QStringLiteral("7731"));
    QCOMPARE(labelText(rows[1], "service"), QStringLiteral("unknown"));
    QCOMPARE(labelText(rows[2], "service"), QStringLiteral("github"));
    // The empty service keeps its line: every row has the same height.
    QCOMPARE(rows[0]->height(), rows[2]->height());
    panel.saveScreenshot(QStringLiteral("unknown-service"));
}

void AppMenuTest::longCodeOrServiceIsCutInsideTheRow() {
    const QString longService =
        QStringLiteral("amazon web services account verification for the organisation");
    const QString longCode = QStringLiteral("G-730145456345634563456345634563456345634563456");
    Panel panel;
    QVERIFY(panel.addCodes({{QStringLiteral("604213"), longService}, {longCode, QStringLiteral("google")}}));
    QVERIFY(panel.open());
    // The panel window is two pixels wider than the menu it hosts.
    QCOMPARE(panel.item->panel()->width(), panel.menu->width() + 2);
    const auto rows = panel.menu->codesView()->rows();
    QCOMPARE(rows.size(), 2);
    for (MenuItemButtonStyle* row : rows) {
        // Each row is 326 px wide: the 336-px menu minus 5 px of inset on each side.
        QCOMPARE(row->width(), 336 - 10);
        for (const char* name : {"code", "service"}) {
            auto* label = row->findChild<ElidedLabel*>(QLatin1String(name));
            QVERIFY(label);
            // Inside the row's trailing insets: 6 after the text, 9 at the row's edge.
            QVERIFY2(label->mapTo(row, QPoint(label->width(), 0)).x() <= row->width() - 9 - 6, name);
        }
    }
    // rows[0] holds the long code, because that message was written second and is therefore the
    // newest.
    auto* code = rows[0]->findChild<ElidedLabel*>(QStringLiteral("code"));
    QCOMPARE(code->text(), longCode);
    // text() keeps the full string, while shownText() is cut and ends with U+2026, the horizontal
    // ellipsis.
    QVERIFY(code->shownText().endsWith(QChar(0x2026)));
    auto* service = rows[1]->findChild<ElidedLabel*>(QStringLiteral("service"));
    QCOMPARE(service->text(), longService);
    QVERIFY(service->shownText().endsWith(QChar(0x2026)));
    // Short texts are shown whole.
    QCOMPARE(rows[0]->findChild<ElidedLabel*>(QStringLiteral("service"))->shownText(),
             QStringLiteral("google"));
    panel.saveScreenshot(QStringLiteral("long-texts"));
}

// Rows are kept as objects, not rebuilt: a new code adds one row on top and deletes only the
// oldest.
void AppMenuTest::rowsKeepTheirIdentityWhileCodesArrive() {
    Panel panel;
    QVERIFY(panel.addCodes(fiveCodes.mid(0, 3)));
    QVERIFY(panel.open());
    const auto before = panel.menu->codesView()->rows();
    QCOMPARE(before.size(), 3);
    // QPointer becomes null when the row it tracks is deleted, which the final wait relies on.
    QPointer<MenuItemButtonStyle> oldest = before[2];

    // A code found while the panel is open goes on top; the oldest of the three leaves.
    QVERIFY(panel.addCodes({fiveCodes[3]}));
    QTRY_COMPARE_WITH_TIMEOUT(shownCodes(panel.menu).value(0), QStringLiteral("G-730145"), 10000);
    const auto after = panel.menu->codesView()->rows();
    QCOMPARE(after.size(), 3);
    // Existing rows shift down one place: the old first row is now second, and the old second is
    // now third.
    QCOMPARE(after[1], before[0]);
    QCOMPARE(after[2], before[1]);
    QTRY_VERIFY_WITH_TIMEOUT(oldest.isNull(), 10000);
}

void AppMenuTest::missingPermissionsShowOnlyOnboarding_data() {
    QTest::addColumn<bool>("withDatabase");
    QTest::addColumn<QString>("status");
    QTest::newRow("disk access works, notifications not authorized") << true << QStringLiteral("Ready");
    QTest::newRow("no Messages database") << false << QStringLiteral("Could not read from database");
}

// Runs with notifications stopped, and also without a database, so permissions are incomplete and
// only the onboarding row may show.
void AppMenuTest::missingPermissionsShowOnlyOnboarding() {
    QFETCH(bool, withDatabase);
    QFETCH(QString, status);
    QVERIFY(notifications_.stop());
    Panel panel(withDatabase);
    // The first show swaps the codes for the onboarding row; the window has its final size
    // before it is first put on screen.
    panel.item->showPanel(
        QRect(QGuiApplication::primaryScreen()->availableGeometry().topLeft(), QSize(24, 24)));
    const QSize shownSize = panel.item->panel()->size();
    QVERIFY(panel.open());
    QCOMPARE(shownSize, panel.item->panel()->size());
    QCOMPARE(shownSize, panel.item->panel()->sizeHint());
    QVERIFY(shown(panel.menu->onboardingRow()));
    QVERIFY(!shown(panel.menu->codesView()));
    QStringList texts;
    for (QLabel* label : panel.menu->findChildren<QLabel*>())
        if (shown(label) && label->parentWidget() != panel.menu->header()->statusView())
            texts << label->text();
    QVERIFY2(!texts.contains(QStringLiteral("Recent codes")), qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(texts.contains(QStringLiteral("Start onboarding")));
    // The status reflects the database case: "Ready" with one, "Could not read from database"
    // without.
    QCOMPARE(panel.menu->header()->statusView()->text(), status);

    if (withDatabase)
        panel.saveScreenshot(QStringLiteral("onboarding"));

    // The row opens the onboarding window and closes the panel.
    panel.menu->onboardingRow()->click();
    QVERIFY(!panel.item->isPanelVisible());
    QVERIFY(panel.appStateManager->isOnboardingRunning());
    QVERIFY(panel.appStateManager->onboardingWindow());
    QCOMPARE(panel.appStateManager->onboardingWindow()->windowTitle(), QStringLiteral("Welcome to Pinlet"));
    // Closed here, so the onboarding window does not outlive this case's panel and managers.
    panel.appStateManager->closeOnboardingWindow();
}

// Pairs each disk state with a browser summary. The summary appears only with disk access, and an
// empty summary there gives "Ready"; every other state's own text replaces the summary.
void AppMenuTest::statusLineForEveryDiskState_data() {
    QTest::addColumn<DiskAccessState>("state");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("expected");
    const QString chrome = QStringLiteral("Chrome connected");
    QTest::newRow("disk access, no browser")
        << DiskAccessState::hasDiskAccess() << QString() << QStringLiteral("Ready");
    QTest::newRow("disk access, Chrome") << DiskAccessState::hasDiskAccess() << chrome << chrome;
    QTest::newRow("needs permission")
        << DiskAccessState::needsPermission() << chrome << QStringLiteral("Disk permissions required");
    QTest::newRow("has permission") << DiskAccessState::hasPermission() << chrome
                                    << QStringLiteral("Disk permissions granted");
    QTest::newRow("stale bookmark") << DiskAccessState::staleBookmark() << QString()
                                    << QStringLiteral("Disk permissions needs update");
    QTest::newRow("access denied") << DiskAccessState::diskAccessDenied() << chrome
                                   << QStringLiteral("Disk permissions denied");
    QTest::newRow("database not found")
        << DiskAccessState::databaseNotFound() << chrome << QStringLiteral("Could not read from database");
    QTest::newRow("error") << DiskAccessState::error(QStringLiteral("disk I/O error")) << chrome
                           << QStringLiteral("Error: disk I/O error");
}

void AppMenuTest::statusLineForEveryDiskState() {
    QFETCH(DiskAccessState, state);
    QFETCH(QString, summary);
    QFETCH(QString, expected);
    // statusLine is called as a pure function on state and summary; no panel is built.
    QCOMPARE(StatusView::statusLine(state, summary), expected);
}

void AppMenuTest::statusLineFollowsConnectedBrowsers() {
    Panel panel;
    QVERIFY(panel.startEndpoint());
    QVERIFY(panel.open());
    StatusView* status = panel.menu->header()->statusView();
    QCOMPARE(status->statusLine(), QStringLiteral("Ready"));

    // Connected after the status line's own connection, so called right after it has reacted.
    bool moving = false;
    int arrivingFrom = 0;
    // Qt calls slots in the order they were connected, so this lambda runs after the status view
    // has reacted. It records whether a transition started and where the incoming label began; a
    // negative y means above the view.
    connect(panel.browserManager.get(), &BrowserManager::connectedWebSocketsChanged, status, [&] {
        moving = status->isInTransition();
        if (auto* label = status->findChild<QLabel*>(QStringLiteral("statusText")))
            arrivingFrom = label->y();
    });
    auto chrome = panel.connectExtension(chromeAgent.toByteArray());
    QVERIFY(chrome);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Chrome connected"), 10000);
    // The new text moves in from the top.
    QVERIFY(moving);
    QVERIFY(arrivingFrom < 0);
    auto* arriving = status->findChild<QLabel*>(QStringLiteral("statusText"));
    QVERIFY(arriving);
    QVERIFY(panel.settle());
    // Once settled, the incoming label rests at y = 0, its final place.
    QCOMPARE(arriving->y(), 0);
    QCOMPARE(arriving->text(), QStringLiteral("Chrome connected"));
    panel.saveScreenshot(QStringLiteral("chrome-connected"));

    auto brave = panel.connectExtension(braveAgent.toByteArray());
    QVERIFY(brave);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Chrome, Brave connected"), 10000);

    // Closing both clients returns the line to "Ready".
    chrome.reset();
    brave.reset();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Ready"), 10000);
}

void AppMenuTest::longStatusIsCutOnOneLine() {
    Panel panel;
    QVERIFY(panel.startEndpoint());
    QVERIFY(panel.open());
    const int headerHeight = panel.menu->header()->height();
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
    // Eight Chrome connections make a summary too long for one line.
    for (int index = 0; index < 8; ++index) {
        clients.push_back(panel.connectExtension(chromeAgent.toByteArray()));
        QVERIFY(clients.back());
    }
    StatusView* status = panel.menu->header()->statusView();
    // The full text holds all eight names, while the label shows a shorter version ending in "…".
    QTRY_VERIFY_WITH_TIMEOUT(status->text().count(QStringLiteral("Chrome")) == 8, 10000);
    QVERIFY(panel.settle());
    auto* label = status->findChild<QLabel*>(QStringLiteral("statusText"));
    QVERIFY(label->text().endsWith(QStringLiteral("…")));
    QVERIFY(label->text().startsWith(QStringLiteral("Chrome, ")));
    QVERIFY(label->text().size() < status->text().size());
    // Neither the menu's width nor the header's height grows with the longer text.
    QCOMPARE(panel.menu->width(), 336);
    QCOMPARE(panel.menu->header()->height(), headerHeight);
    // The product name keeps its full width.
    QCOMPARE(panel.menu->header()->productName()->width(),
             panel.menu->header()->productName()->sizeHint().width());
    panel.saveScreenshot(QStringLiteral("long-status"));
}

// Opening computes the menu once and asks the permission question once. The LogProbe counts that
// question by its log message.
void AppMenuTest::permissionsAreAskedOncePerComputation() {
    Panel panel;
    QSignalSpy refreshed(panel.menu, &AppMenu::refreshed);
    test::LogProbe logs;
    QVERIFY(panel.open());
    QCOMPARE(refreshed.count(), 1);
    QCOMPARE(logs.count("appStateManager.hasRequiredPermissions"), 1);

    // Three published assignments in one go: one more computation, one more question.
    logs.mark();
    // This publishes three assignments, yet they must yield one refresh and one question.
    panel.appStateManager->updatePermissionsStatus();
    QVERIFY(refreshed.wait(10000));
    // Pending events are run so that an extra queued refresh would show up in the counts.
    QCoreApplication::processEvents();
    QCOMPARE(refreshed.count(), 2);
    QCOMPARE(logs.count("appStateManager.hasRequiredPermissions"), 1);

    // A closed panel asks nothing, and asks again when next opened.
    panel.item->hidePanel();
    logs.mark();
    QSignalSpy published(panel.appStateManager.get(), &AppStateManager::hasAllRequiredPermissionsChanged);
    panel.appStateManager->updatePermissionsStatus();
    QVERIFY(published.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(logs.count("appStateManager.hasRequiredPermissions"), 0);
    QVERIFY(panel.open());
    QCOMPARE(logs.count("appStateManager.hasRequiredPermissions"), 1);
}

// Clicking a code is checked to copy it, push it to the extension, send an analytics event and
// close the panel, while the onboarding window stays open.
void AppMenuTest::clickOnCodeCopiesPushesAndClosesOnlyThePanel() {
    test::HttpTestServer analytics;
    QVERIFY(analytics.isListening());
    AnalyticsClient::setup(analytics.baseURL(), QStringLiteral("phc_test"));

    Panel panel;
    // Automatic pushes to browsers are switched off, so the push below can only come from the
    // click.
    settings::enableBrowserIntegration.setValue(false);
    QVERIFY(panel.addCodes(fiveCodes));
    QVERIFY(panel.startEndpoint());
    auto extension = panel.connectExtension(chromeAgent.toByteArray());
    QVERIFY(extension);

    panel.appStateManager->startOnboarding();
    QWidget* onboarding = panel.appStateManager->onboardingWindow();
    QVERIFY(onboarding);
    QVERIFY(QTest::qWaitForWindowExposed(onboarding));
    QVERIFY(panel.open());
    // The clipboard holds other text first, so the copy raises dataChanged.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    // What each step finds done when it happens.
    QStringList steps;
    const test::LogProbe logs;
    // At copy time the push must already be logged and the panel still visible; at close time the
    // clipboard must hold the code. Together these fix the order as push, copy, close.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, panel.menu, [&] {
        steps << QStringLiteral("copy");
        QCOMPARE(logs.count("browserManager.sendNotificationToBrowsers"), 1);
        QVERIFY(panel.item->isPanelVisible());
    });
    connect(panel.item.get(), &StatusItem::panelHidden, panel.menu, [&] {
        steps << QStringLiteral("close");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("G-730145"));
    });

    // With all five codes written, the second row holds G-730145, the second newest.
    MenuItemButtonStyle* second = panel.menu->codesView()->rows().at(1);
    StatusPanel* window = panel.item->panel();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      second->mapTo(window, second->rect().center()));

    QTRY_COMPARE_WITH_TIMEOUT(steps, QStringList({QStringLiteral("copy"), QStringLiteral("close")}), 10000);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("G-730145"));
    QVERIFY(!panel.item->isPanelVisible());
    QVERIFY(onboarding->isVisible());

    // The extension gets the code although automatic pushes are switched off.
    const auto frame = extension->readFrameSkippingPings();
    QVERIFY(frame);
    // Opcode 1 is a websocket text frame.
    QCOMPARE(frame->opcode, 1);
    const QJsonObject message = QJsonDocument::fromJson(frame->payload).object();
    QCOMPARE(message.value(QStringLiteral("event")).toString(), QStringLiteral("code.received"));
    QCOMPARE(message.value(QStringLiteral("data")).toObject().value(QStringLiteral("code")).toString(),
             QStringLiteral("G-730145"));

    // The usage event went out, stamped no later than the push that followed it.
    QVERIFY(analytics.waitForRequests(1));
    const QJsonObject event = QJsonDocument::fromJson(analytics.requests().first().body).object();
    QCOMPARE(event.value(QStringLiteral("event")).toString(), QStringLiteral("pinlet.copyToClipboard"));
    const auto stamped =
        QDateTime::fromString(event.value(QStringLiteral("timestamp")).toString(), Qt::ISODateWithMs);
    const auto entries = logs.entries();
    const auto pushed = std::find_if(entries.begin(), entries.end(), [](const LogEntry& entry) {
        return entry.message == "browserManager.sendNotificationToBrowsers";
    });
    QVERIFY(stamped.isValid() && pushed != entries.end());
    // The event's timestamp, in milliseconds, must be no later than when the push was logged.
    QVERIFY(stamped.toMSecsSinceEpoch() <=
            std::chrono::duration_cast<std::chrono::milliseconds>(pushed->date.time_since_epoch()).count());

    // Later cases then send no events to this server, which goes away when the function returns.
    AnalyticsClient::setup(QString(), QString());
}

void AppMenuTest::commandsAndShortcuts_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("byShortcut");
    QTest::addColumn<QString>("call");
    // closesPanel says whether the panel must close after the call: "Settings..." closes it, Quit
    // leaves it open.
    QTest::addColumn<bool>("closesPanel");
    // "Settings..." closes the panel on the click itself: the opener here brings no window up
    // that would take the focus from it.
    QTest::newRow("Settings..., clicked")
        << QStringLiteral("Settings...") << false << QStringLiteral("open settings") << true;
    QTest::newRow("Settings..., Ctrl+,")
        << QStringLiteral("Settings...") << true << QStringLiteral("open settings") << true;
    QTest::newRow("Quit, clicked") << QStringLiteral("Quit") << false << QStringLiteral("terminate") << false;
    QTest::newRow("Quit, Ctrl+Q") << QStringLiteral("Quit") << true << QStringLiteral("terminate") << false;
}

void AppMenuTest::commandsAndShortcuts() {
    QFETCH(QString, row);
    QFETCH(bool, byShortcut);
    QFETCH(QString, call);
    QFETCH(bool, closesPanel);
    Panel panel;
    QVERIFY(panel.open());
    StatusPanel* window = panel.item->panel();

    QStringList calls;
    // Records the terminate request in calls.
    connect(&Application::shared(), &Application::terminateRequested, panel.menu,
            [&calls] { calls << QStringLiteral("terminate"); });
    // The no-op handler stays for this case only; cleanup clears it.
    Application::setTerminateHandler([] {});
    // The settings opener is replaced by a recorder, so no real settings window opens.
    panel.menu->setSettingsOpener([&calls] { calls << QStringLiteral("open settings"); });

    MenuItemButtonStyle* button =
        row == QLatin1String("Quit") ? panel.menu->quitRow() : panel.menu->settingsRow();
    // The shortcut is the row's own menuShortcut, sent to the panel window; otherwise the row
    // centre is clicked.
    if (byShortcut)
        QTest::keySequence(window, button->menuShortcut());
    else
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(window, button->rect().center()));
    // calls must hold exactly the one expected entry.
    QTRY_COMPARE_WITH_TIMEOUT(calls, QStringList{call}, 10000);
    if (closesPanel)
        QTRY_VERIFY_WITH_TIMEOUT(!panel.item->isPanelVisible(), 10000);
    else
        QVERIFY(panel.item->isPanelVisible());
}

// Checks fixed layout numbers: 5-px insets and spacing, a 336-px menu, rows 326 px wide, and the
// product name 9 px in from the header's left.
void AppMenuTest::panelLayout() {
    Panel panel;
    QVERIFY(panel.addCodes(fiveCodes.mid(0, 2)));
    QVERIFY(panel.open());
    AppMenu* menu = panel.menu;
    QCOMPARE(menu->width(), 336);
    QCOMPARE(panel.item->panel()->windowTitle(), QStringLiteral("Pinlet"));
    QCOMPARE(menu->header()->productName()->text(), QStringLiteral("Pinlet"));
    QVERIFY(menu->header()->productName()->font().bold());

    // Stack insets 5, rows spaced 5, full width inside the insets.
    QCOMPARE(menu->header()->geometry().topLeft(), QPoint(5, 5));
    QCOMPARE(menu->header()->productName()->pos().x(), 9);
    QCOMPARE(menu->quitRow()->geometry().left(), 5);
    QCOMPARE(menu->quitRow()->width(), 336 - 10);
    // QRect::bottom() is top + height - 1, hence the extra 1 when measuring the 5-px gaps here and
    // on the next line.
    QCOMPARE(menu->quitRow()->geometry().top() - menu->settingsRow()->geometry().bottom() - 1, 5);
    QCOMPARE(menu->height() - menu->quitRow()->geometry().bottom() - 1, 5);
    QCOMPARE(menu->settingsRow()->accessibleName(), QStringLiteral("Settings..."));
    QCOMPARE(menu->settingsRow()->menuShortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QCOMPARE(menu->quitRow()->menuShortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Code rows: icon, then code over service, spaced as designed.
    MenuItemButtonStyle* row = menu->codesView()->rows().first();
    auto* icon = row->findChild<QLabel*>(QStringLiteral("codeIcon"));
    auto* code = row->findChild<QLabel*>(QStringLiteral("code"));
    auto* service = row->findChild<QLabel*>(QStringLiteral("service"));
    QCOMPARE(icon->mapTo(row, QPoint(0, 0)).x(), 9);
    // The code label begins 35 px after the icon's left edge: the 26-px icon plus a 9-px gap.
    QCOMPARE(code->mapTo(row, QPoint(0, 0)).x() - icon->mapTo(row, QPoint(0, 0)).x(), 26 + 9);
    // The service line starts 2 px below the code line's bottom, in a smaller font.
    QCOMPARE(service->mapTo(row, QPoint(0, 0)).y() - code->mapTo(row, QPoint(0, 0)).y() - code->height(), 2);
    QVERIFY(service->font().pointSizeF() < code->font().pointSizeF());
}

// Checks that switching to a dark palette while the panel is open recolours the lock icon, the
// background and the dimmed status text.
void AppMenuTest::darkPalette() {
    Panel panel;
    QVERIFY(panel.addCodes(fiveCodes.mid(2)));
    QVERIFY(panel.startEndpoint());
    auto chrome = panel.connectExtension(chromeAgent.toByteArray());
    QVERIFY(chrome);
    QVERIFY(panel.open());
    QTRY_COMPARE_WITH_TIMEOUT(panel.menu->header()->statusView()->text(), QStringLiteral("Chrome connected"),
                              10000);
    QVERIFY(panel.settle());

    // Grey level at the code icon's middle column, row 2.
    auto lockShade = [&panel] {
        auto* icon = panel.menu->codesView()->rows().first()->findChild<QLabel*>(QStringLiteral("codeIcon"));
        const QImage lock = icon->pixmap().toImage();
        return qGray(lock.pixel(lock.width() / 2, 2));
    };
    // Grey level at the panel's middle column, row 3 of its rendering.
    auto backgroundShade = [&panel] {
        const QImage image = panel.item->panel()->grab().toImage();
        return qGray(image.pixel(image.width() / 2, 3));
    };
    // The lightest pixel of the status line: its dimmed text in a dark scheme.
    auto statusShade = [&panel] {
        const QImage image = panel.item->panel()->grab().toImage();
        StatusView* status = panel.menu->header()->statusView();
        const QRect area(status->mapTo(panel.item->panel(), QPoint(0, 0)), status->size());
        // Takes the largest grey level over the whole status area, so the text's colour wins over
        // the background.
        int lightest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                lightest = std::max(lightest, qGray(image.pixel(x, y)));
        return lightest;
    };
    // With the default light palette the lock is dark and the background light.
    QVERIFY(lockShade() < 80);
    QVERIFY(backgroundShade() > 180);

    // The desktop switches to a dark scheme while the panel is open: the dimmed texts turn light
    // with the rest.
    QApplication::setPalette(::darkPalette());
    QTRY_VERIFY_WITH_TIMEOUT(lockShade() > 180, 10000);
    QVERIFY(backgroundShade() < 80);
    // A lightest status pixel above 120 on a dark background shows the dimmed text was recomputed
    // from the new palette.
    QTRY_VERIFY_WITH_TIMEOUT(statusShade() > 120, 10000);
    panel.saveScreenshot(QStringLiteral("dark"));
}

// Expands to the test program's entry point running AppMenuTest. The moc include below provides
// the meta-object for this Q_OBJECT class, which is defined in this .cpp.
PINLET_TEST_MAIN_WITH_PRIVATE_BUS(AppMenuTest)
#include "tst_appmenu.moc"
