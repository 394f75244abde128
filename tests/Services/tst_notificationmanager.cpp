/*
 * Tests NotificationManager against a real MessageManager that reads a fixture chat database, with
 * notifications going to a test notification server on a private bus. Each case builds a fresh
 * home, database, monitor and manager with a 10 ms posting delay, and cleanup waits until nothing
 * is pending before tearing them down. Codes reach the manager in one of two ways: addCode writes
 * a row and sync runs the monitor's background read, whose change signal feeds the manager, or a
 * case calls messageChanged directly. What was posted is checked by bodiesUpToSentinel, which
 * relies on notifications reaching the server in request order. Activation cases invoke actions on
 * the server and watch the clipboard and this suite's log lines.
 */
#include "ChatDatabaseFixture.h"
#include "Foundation/Settings.h"
#include "LogProbe.h"
#include "Messages/MessageManager.h"
#include "Platform/NotificationCenter.h"
#include "PrivateBusTestMain.h"
#include "Services/NotificationManager.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

using namespace pinlet;
using pinlet::test::ChatDatabaseFixture;
using pinlet::test::ChatMessage;
using pinlet::test::RecordedNotification;
using pinlet::test::TestNotificationServer;

namespace {

// Takes whatever follows "code: " as the code; the service is fixed.
class TestParser : public OTPParserProtocol {
public:
    // Returns nullopt when the marker is absent; otherwise the code is everything after the six
    // marker characters. For "Your code: 222222" the marker is at 5, so the code is the substring
    // from 11, "222222".
    std::optional<ParsedOTP> parseMessage(std::string_view message) override {
        const auto at = message.find("code: ");
        if (at == std::string_view::npos)
            return std::nullopt;
        return ParsedOTP{std::string("TestService"), std::string(message.substr(at + 6))};
    }
};

// Stands in for the one second after which the application's notifications are posted.
constexpr std::chrono::milliseconds shortTrigger{10};

// Shared by every case; mark() sets the point from which ownLogLines reads, so each case marks
// before the calls it checks.
test::LogProbe logs;

// This suite's own log lines since the last mark, as "Level: message".
QStringList ownLogLines() {
    // Both prefixes are needed because info lines start in lower case and the error line in upper
    // case, as the log checks below show.
    return logs.lines({QStringLiteral("notificationManager."), QStringLiteral("NotificationManager.")});
}

// Returns the first notification with that body, or a default-constructed one when none matches,
// so a missing body shows up as a failed action later rather than here.
RecordedNotification withBody(const QList<RecordedNotification>& notifications, const QString& body) {
    for (const RecordedNotification& n : notifications) {
        if (n.body == body)
            return n;
    }
    return {};
}

// Builds the message text the way TestParser expects, so the parsed code equals the code given;
// the id is derived from the guid and the handle is fixed.
MessagePair pair(const std::string& guid, const std::string& code) {
    Message message;
    message.id = "id-" + guid;
    message.guid = guid;
    message.text = "Your code: " + code;
    message.handle = "+15555550100";
    return {message, ParsedOTP{std::string("TestService"), code}};
}

} // namespace

class NotificationManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Home comes first because the database lives under it. Clearing the server drops anything
    // recorded by earlier cases. The sentinel counter restarts so sentinel bodies begin at
    // "sentinel-1" in every case.
    void init() {
        home_ = std::make_unique<test::TemporaryHome>();
        database_ = std::make_unique<ChatDatabaseFixture>(home_->databasePath());
        QVERIFY2(database_->isValid(), qPrintable(database_->errorString()));
        QVERIFY2(server_.start(), qPrintable(server_.lastError()));
        QVERIFY(server_.clear());
        monitor_ = std::make_unique<MessageManager>(std::make_unique<TestParser>());
        manager_ = std::make_unique<NotificationManager>(monitor_.get(), shortTrigger);
        sentinelCount_ = 0;
    }

    // The manager is destroyed before the monitor because it was given the monitor's raw pointer;
    // the database goes before the home that holds its file.
    void cleanup() {
        // Nothing still on its way may reach the next test's server.
        QTRY_COMPARE_WITH_TIMEOUT(NotificationCenter::current().pendingCount(), 0, 30000);
        manager_.reset();
        monitor_.reset();
        database_.reset();
        home_.reset();
    }

    void constructionSubscribesAndRecordsTheEmptyList() {
        QVERIFY(!manager_->latestMessage().has_value());
        QCOMPARE(NotificationCenter::current().delegate(), manager_.get());
        // The delegate is handed back when the manager goes.
        manager_.reset();
        QCOMPARE(NotificationCenter::current().delegate(), nullptr);
    }

    // The list from the first sync is only recorded as the starting point. The second sync's list
    // ends in 222222, which is new, so exactly one notification is posted.
    void firstCodeAfterStartPostsNothingTheNextPostsOne() {
        const QString firstGuid = addCode(QStringLiteral("111111"));
        QVERIFY(sync());
        QCOMPARE(monitor_->messages().size(), size_t(1));
        QCOMPARE(manager_->latestMessage()->first.guid, firstGuid.toStdString());

        const QString secondGuid = addCode(QStringLiteral("222222"));
        QVERIFY(sync());
        const QList<RecordedNotification> posted = waitForNotifications(1);
        QCOMPARE(posted.size(), 1);
        const RecordedNotification& n = posted.first();
        QCOMPARE(n.summary, QStringLiteral("New authentication code received"));
        QCOMPARE(n.body, QStringLiteral("222222"));
        QCOMPARE(n.actions.value(0), QStringLiteral("default"));
        QCOMPARE(n.hints.value(QStringLiteral("sound-name")).toString(),
                 QStringLiteral("message-new-instant"));
        QCOMPARE(manager_->latestMessage()->first.guid, secondGuid.toStdString());

        // Nothing else was on its way: a later code is the next and only other notification.
        const QStringList bodies = bodiesUpToSentinel();
        QCOMPARE(bodies, (QStringList{QStringLiteral("222222"), sentinelBody()}));
    }

    // The third row makes the first sync fail, so the first completed sync comes only after the
    // database is back.
    void everyCodeFoundAfterTheFirstCompletedSyncIsPosted_data() {
        QTest::addColumn<bool>("firstReadFails");
        QTest::addColumn<QStringList>("waiting");
        QTest::newRow("nothing waiting at launch") << false << QStringList();
        QTest::newRow("codes waiting at launch") << false << QStringList{"100001", "100002"};
        QTest::newRow("first read fails, the next finds a code waiting") << true << QStringList{"100001"};
    }

    void everyCodeFoundAfterTheFirstCompletedSyncIsPosted() {
        QFETCH(bool, firstReadFails);
        QFETCH(QStringList, waiting);
        if (firstReadFails) {
            // Removing the database together with its -wal and -shm files makes the next sync fail
            // to read; the fixture is then rebuilt at the same path, empty.
            const QString path = database_->path();
            database_.reset();
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(path + suffix);
            QVERIFY(sync());
            database_ = std::make_unique<ChatDatabaseFixture>(path);
            QVERIFY2(database_->isValid(), qPrintable(database_->errorString()));
        }
        for (const QString& code : waiting)
            addCode(code);
        QVERIFY(sync());
        // The codes already waiting make up the first completed list and are not posted; only
        // 900001 and 900002, found later, are.
        QCOMPARE(monitor_->messages().size(), size_t(waiting.size()));

        addCode(QStringLiteral("900001"));
        QVERIFY(sync());
        addCode(QStringLiteral("900002"));
        QVERIFY(sync());

        const QStringList bodies = bodiesUpToSentinel();
        QCOMPARE(bodies, (QStringList{QStringLiteral("900001"), QStringLiteral("900002"), sentinelBody()}));
    }

    // All three codes arrive in one sync, which is one change; only the newest of the list,
    // 200003, is posted.
    void oneChangeWithThreePairsPostsTheNewestOnly() {
        addCode(QStringLiteral("100000"));
        QVERIFY(sync());
        addCode(QStringLiteral("200001"));
        addCode(QStringLiteral("200002"));
        addCode(QStringLiteral("200003"));
        QSignalSpy changes(monitor_.get(), &MessageManager::messagesChanged);
        QVERIFY(sync());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(monitor_->messages().size(), size_t(4));

        const QStringList bodies = bodiesUpToSentinel();
        QCOMPARE(bodies, (QStringList{QStringLiteral("200003"), sentinelBody()}));
    }

    // Handing the manager the same list again changes nothing, because its newest pair equals the
    // one already recorded.
    void unchangedListPostsNothing() {
        addCode(QStringLiteral("100000"));
        QVERIFY(sync());
        addCode(QStringLiteral("300000"));
        QVERIFY(sync());
        manager_->messageChanged(monitor_->messages());
        manager_->messageChanged(monitor_->messages());
        const QStringList bodies = bodiesUpToSentinel();
        QCOMPARE(bodies, (QStringList{QStringLiteral("300000"), sentinelBody()}));
    }

    // An empty list clears the recorded pair.
    void emptyListForgetsTheLatestPair() {
        manager_->messageChanged({pair("g-1", "1")});
        QVERIFY(manager_->latestMessage().has_value());
        manager_->messageChanged({});
        QVERIFY(!manager_->latestMessage().has_value());
        // After the empty list the next list is a first list again and posts nothing.
        manager_->messageChanged({pair("g-2", "2")});
        // The newest pair here is g-3, which is new against g-2, so "3" is posted and the earlier
        // "2" list was only a starting point.
        manager_->messageChanged({pair("g-2", "2"), pair("g-3", "3")});
        const QStringList bodies = bodiesUpToSentinel();
        QCOMPARE(bodies, (QStringList{QStringLiteral("3"), sentinelBody()}));
    }

    // The first call is the starting point; the second differs only in the parsed service, and
    // that alone makes the manager post its code "1".
    void changedServiceOrCodeAloneCountsAsNew() {
        const MessagePair base = pair("g-1", "1");
        MessagePair otherService = base;
        otherService.second.service = std::nullopt;
        manager_->messageChanged({base});
        manager_->messageChanged({otherService});
        const QStringList bodies = bodiesUpToSentinel();
        QCOMPARE(bodies, (QStringList{QStringLiteral("1"), sentinelBody()}));
    }

    // While notifications are switched off, the manager still records the newest pair, so the
    // missed code is not posted once they are on again.
    void notificationsSwitchedOffPostNothingAndMoveOn() {
        addCode(QStringLiteral("100000"));
        QVERIFY(sync());
        settings::showNotifications.setValue(false);
        const QString missedGuid = addCode(QStringLiteral("400000"));
        QVERIFY(sync());
        QCOMPARE(manager_->latestMessage()->first.guid, missedGuid.toStdString());
        settings::showNotifications.setValue(true);
        // Switching back on does not post the code missed meanwhile.
        manager_->messageChanged(monitor_->messages());
        const QStringList bodies = bodiesUpToSentinel();
        QCOMPARE(bodies, QStringList{sentinelBody()});
    }

    // Each call to messageChanged logs one line, whether or not it posts; a post adds a line with
    // the message's guid.
    void logsEachListAndEachPost() {
        logs.mark();
        manager_->messageChanged({pair("g-1", "1")});
        manager_->messageChanged({pair("g-1", "1")});
        QCOMPARE(ownLogLines(), (QStringList{QStringLiteral("Info: notificationManager.messageChanged"),
                                             QStringLiteral("Info: notificationManager.messageChanged")}));
        manager_->messageChanged({pair("g-1", "1"), pair("g-2", "2")});
        QCOMPARE(ownLogLines().last(),
                 QStringLiteral("Info: notificationManager.showNotification.messageID: g-2"));
    }

    // The activated notification is looked up by its own message, so the older code is copied even
    // though newer ones have since arrived.
    void activationCopiesTheCodeOfThatMessage() {
        addCode(QStringLiteral("100000"));
        QVERIFY(sync());
        const QString olderGuid = addCode(QStringLiteral("500000"));
        QVERIFY(sync());
        QList<RecordedNotification> posted = waitForNotifications(1);
        QCOMPARE(posted.size(), 1);
        const uint olderId = withBody(posted, QStringLiteral("500000")).id;
        // Newer codes arrive before the user gets to the notification.
        addCode(QStringLiteral("600000"));
        QVERIFY(sync());
        posted = waitForNotifications(2);
        QCOMPARE(posted.size(), 2);

        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        logs.mark();
        QVERIFY(server_.invokeAction(olderId, QStringLiteral("default")));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("500000"), 15000);
        QCOMPARE(ownLogLines(),
                 QStringList{QStringLiteral(
                                 "Info: notificationManager.userNotificationCenter.didReceive.messageID: ") +
                             olderGuid});

        // Any action of the notification counts as activating it.
        QVERIFY(
            server_.invokeAction(withBody(posted, QStringLiteral("600000")).id, QStringLiteral("Copy Code")));
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("600000"), 15000);
    }

    // The activation of the unknown message neither copies nor logs; only the known one does.
    void activationOfAnUnknownMessageCopiesNothing() {
        addCode(QStringLiteral("100000"));
        QVERIFY(sync());
        // A notification for a message the monitor does not hold (one from an earlier run).
        manager_->showNotification(pair("not-in-the-list", "999999"));
        const QString knownGuid = addCode(QStringLiteral("700000"));
        QVERIFY(sync());
        const QList<RecordedNotification> posted = waitForNotifications(2);
        QCOMPARE(posted.size(), 2);
        QCOMPARE(posted.first().body, QStringLiteral("999999"));

        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));
        QSignalSpy clipboardChanged(clipboard, &QClipboard::dataChanged);
        logs.mark();
        QVERIFY(server_.invokeAction(posted.first().id, QStringLiteral("default")));
        QVERIFY(server_.invokeAction(posted.last().id, QStringLiteral("default")));
        // The activations are handled in order: once the known one has copied, the unknown one
        // has been handled too.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("700000"), 15000);
        // The spy was created after setting "before", so a count of one means only the known
        // message's activation changed the clipboard.
        QCOMPARE(clipboardChanged.count(), 1);
        QCOMPARE(ownLogLines(),
                 QStringList{QStringLiteral(
                                 "Info: notificationManager.userNotificationCenter.didReceive.messageID: ") +
                             knownGuid});
    }

    // The last three rows give an unknown guid, a non-text value and no messageID at all; none of
    // them copies anything.
    void completionIsCalledOnceInEveryCase_data() {
        QTest::addColumn<QVariant>("messageID");
        QTest::addColumn<QString>("copied");
        QTest::newRow("known") << QVariant(QStringLiteral("g-2")) << QStringLiteral("2");
        QTest::newRow("first of two with that GUID")
            << QVariant(QStringLiteral("g-1")) << QStringLiteral("1");
        QTest::newRow("unknown") << QVariant(QStringLiteral("g-9")) << QString();
        QTest::newRow("not text") << QVariant(42) << QString();
        QTest::newRow("missing") << QVariant() << QString();
    }

    // Builds the response by hand and calls didReceive directly, without the server. Completions
    // are counted right after the call returns, so the completion must run synchronously in every
    // case.
    void completionIsCalledOnceInEveryCase() {
        QFETCH(QVariant, messageID);
        QFETCH(QString, copied);
        addCode(QStringLiteral("1"), QStringLiteral("g-1"));
        addCode(QStringLiteral("2"), QStringLiteral("g-2"));
        QVERIFY(sync());
        QCOMPARE(monitor_->messages().size(), size_t(2));

        NotificationResponse response;
        response.actionIdentifier = QStringLiteral("default");
        if (messageID.isValid())
            response.request.content.userInfo.insert(QStringLiteral("messageID"), messageID);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        int completions = 0;
        manager_->didReceive(response, [&completions] { ++completions; });
        QCOMPARE(completions, 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied.isEmpty() ? QStringLiteral("before") : copied);
    }

    // Built without a trigger, so the default delay applies; replacing manager_ puts this manager
    // in place of the 10 ms one for this case.
    void postedASecondAfterItIsAdded() {
        manager_ = std::make_unique<NotificationManager>(monitor_.get());
        QSignalSpy delivered(&NotificationCenter::current(), &NotificationCenter::delivered);
        QElapsedTimer clock;
        clock.start();
        manager_->showNotification(pair("g-1", "1"));
        QVERIFY(delivered.wait(30000));
        QVERIFY2(clock.elapsed() >= 1000, "posted before its second had passed");
    }

    // With the server stopped the post fails; the manager logs its usual info line first and then
    // an error line.
    void failedPostIsLogged() {
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        logs.mark();
        manager_->showNotification(pair("g-1", "1"));
        QTRY_COMPARE_WITH_TIMEOUT(ownLogLines().size(), 2, 15000);
        QCOMPARE(ownLogLines().first(),
                 QStringLiteral("Info: notificationManager.showNotification.messageID: g-1"));
        QVERIFY(ownLogLines().last().startsWith(
            QStringLiteral("Error: NotificationManager.showNotification.error: ")));
    }

private:
    // An empty guid is passed to the fixture as is; the returned guid is the one stored, which
    // cases compare against the manager's latest pair.
    QString addCode(const QString& code, const QString& guid = {}) {
        ChatMessage message;
        message.guid = guid;
        message.text = QStringLiteral("Your code: ") + code;
        return database_->addMessage(message);
    }

    // One background sync of the monitor, waited for.
    bool sync() {
        // The spy is created before the sync starts so a finish emitted quickly is not missed.
        QSignalSpy finished(monitor_.get(), &MessageManager::syncFinished);
        monitor_->syncMessages();
        return finished.wait(30000);
    }

    // Both waits ignore their result; callers compare the returned size themselves.
    QList<RecordedNotification> waitForNotifications(qsizetype count) {
        QList<RecordedNotification> posted;
        (void)QTest::qWaitFor(
            [&] {
                posted = server_.notifications();
                return posted.size() >= count;
            },
            30000);
        // The server has recorded them; wait until their answers have reached us too, so that an
        // action on one of them finds its id known.
        (void)QTest::qWaitFor([] { return NotificationCenter::current().pendingCount() == 0; }, 30000);
        return posted;
    }

    // With sentinelCount_ at 2 this gives "sentinel-2".
    QString sentinelBody() const { return QStringLiteral("sentinel-%1").arg(sentinelCount_); }

    // Hands the manager one more new code and returns the bodies of every notification up to and
    // including it. Notifications reach the server in the order they were requested, so anything
    // requested earlier shows up before the sentinel.
    QStringList bodiesUpToSentinel() {
        // Advancing the counter first gives every call a new guid and body, so each sentinel is
        // new to the manager.
        ++sentinelCount_;
        const MessagePair sentinel =
            pair("sentinel-guid-" + std::to_string(sentinelCount_), sentinelBody().toStdString());
        // With no recorded pair, the sentinel list would be a first list and post nothing, so a
        // base list is fed first.
        if (!manager_->latestMessage())
            manager_->messageChanged({pair("sentinel-base", "base")});
        // The sentinel is the newest pair against the recorded one, so it is posted after anything
        // requested earlier.
        manager_->messageChanged({*manager_->latestMessage(), sentinel});
        QStringList bodies;
        (void)QTest::qWaitFor(
            [&] {
                bodies.clear();
                for (const RecordedNotification& n : server_.notifications())
                    bodies << n.body;
                // On timeout the loop ends with whatever was recorded, and the caller's comparison
                // fails.
                return bodies.contains(sentinelBody());
            },
            30000);
        return bodies;
    }

    std::unique_ptr<test::TemporaryHome> home_;
    std::unique_ptr<ChatDatabaseFixture> database_;
    // One server serves the whole suite; init starts and clears it before each case.
    TestNotificationServer server_;
    std::unique_ptr<MessageManager> monitor_;
    std::unique_ptr<NotificationManager> manager_;
    // Only bodiesUpToSentinel changes it; init sets it back to zero.
    int sentinelCount_ = 0;
};

PINLET_TEST_MAIN_WITH_PRIVATE_BUS(NotificationManagerTest)
#include "tst_notificationmanager.moc"
