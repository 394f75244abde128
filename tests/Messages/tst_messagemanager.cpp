#include "ChatDatabaseFixture.h"
#include "ChatDatabaseWriter.h"
#include "HttpTestServer.h"
#include "MonitorTestSupport.h"
#include "TemporaryHome.h"

#include "Extraction/AIOTPParser.h"
#include "Extraction/OTPParser.h"
#include "Foundation/Settings.h"
#include "Messages/MessageManager.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace pinlet;
using namespace pinlet::test;

namespace {

constexpr int generousTimeout = 20'000;
// The application polls once a second; these cases poll faster, so that waiting for a few ticks
// takes a fraction of a second.
constexpr std::chrono::milliseconds shortInterval{50};

// What a ProbeParser was asked, and how it should behave; shared with the test because the
// manager owns the parser and calls it on the sync thread.
struct ParserProbe {
    QStringList texts() const {
        const std::lock_guard lock(mutex);
        return seen;
    }

    mutable std::mutex mutex;
    QStringList seen;
    std::atomic<bool> failing = false;  // throws, like the remote parser with the service down
    std::atomic<bool> blocking = false; // waits for `proceed` after announcing itself on `entered`
    QSemaphore entered;
    QSemaphore proceed;
    std::atomic<bool> cancelled = false; // set by cancelAll(), which also ends a wait for `proceed`
};

// Takes the first run of four to eight digits as the code.
class ProbeParser : public OTPParserProtocol {
public:
    explicit ProbeParser(std::shared_ptr<ParserProbe> probe) : probe_(std::move(probe)) {}

    std::optional<ParsedOTP> parseMessage(std::string_view message) override {
        const auto text = QString::fromUtf8(message.data(), qsizetype(message.size()));
        {
            const std::lock_guard lock(probe_->mutex);
            probe_->seen << text;
        }
        if (probe_->blocking) {
            probe_->entered.release();
            probe_->proceed.acquire();
        }
        if (probe_->failing || probe_->cancelled)
            throw std::runtime_error("the extraction service is unreachable");
        static const QRegularExpression digits(QStringLiteral("\\d{4,8}"));
        const auto match = digits.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        return ParsedOTP{"probe", match.captured().toStdString()};
    }

    void cancelAll() override {
        probe_->cancelled = true;
        probe_->proceed.release();
    }

private:
    std::shared_ptr<ParserProbe> probe_;
};

std::int64_t hoursAgo(double hours) {
    return ChatDatabaseFixture::databaseTimeNow() - std::int64_t(hours * 3600.0 * 1e9);
}

QStringList codesOf(const std::vector<MessagePair>& pairs) {
    QStringList codes;
    for (const auto& pair : pairs)
        codes << QString::fromStdString(pair.second.code);
    return codes;
}

QStringList guidsOf(const std::vector<MessagePair>& pairs) {
    QStringList guids;
    for (const auto& pair : pairs)
        guids << QString::fromStdString(pair.first.guid);
    return guids;
}

// Syncs started since the case's mark, ticks and calls alike. They run one after another, so all
// but the latest have ended.
int syncsStarted() {
    return logs.count("messageManager.syncMessages");
}

void removeDatabaseFiles(const QString& path) {
    for (const auto& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

} // namespace

class MessageManagerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<ChatDatabaseFixture> db;
    std::shared_ptr<ParserProbe> probe;

    std::unique_ptr<MessageManager> probedManager() {
        return std::make_unique<MessageManager>(std::make_unique<ProbeParser>(probe), shortInterval);
    }

private slots:
    void init() {
        logs.mark();
        home = std::make_unique<TemporaryHome>();
        db = std::make_unique<ChatDatabaseFixture>(home->databasePath());
        QVERIFY2(db->isValid(), qPrintable(db->errorString()));
        probe = std::make_shared<ParserProbe>();
    }

    void cleanup() {
        // A parser still held up must not outlive the test that blocked it.
        probe->blocking = false;
        probe->proceed.release(1000);
        db.reset();
        home.reset();
    }

    void firstSyncPublishesTheCodesOfTheLast24HoursInOneChange() {
        // Inserted out of date order; the list follows the dates.
        const auto second = db->addMessage(
            {.text = QStringLiteral("Your Google verification code is 482913"), .date = hoursAgo(10)});
        const auto first = db->addMessage(
            {.text = QStringLiteral("Your PayPal security code is: 736251"), .date = hoursAgo(20)});
        const auto third = db->addMessage({.text = QStringLiteral("Your Microsoft account code is 915374"),
                                           .handle = QStringLiteral("22395"),
                                           .date = hoursAgo(1)});
        db->addMessage({.text = QStringLiteral("Your Amazon code is 111111"), .date = hoursAgo(25)});
        db->addMessage({.text = QStringLiteral("Your Apple ID code is 222222"),
                        .date = hoursAgo(2),
                        .service = QStringLiteral("iMessage")});
        db->addMessage({.text = QStringLiteral("My code is 333333"), .date = hoursAgo(2), .isFromMe = 1});
        db->addMessage({.text = QStringLiteral("Pay $10, code 444444"), .date = hoursAgo(2)});
        db->addMessage({.text = QStringLiteral("Your Google verification code is 555555"),
                        .handle = std::nullopt,
                        .date = hoursAgo(2)});

        MessageManager manager(std::make_unique<OTPParser>(), shortInterval);
        std::vector<std::vector<MessagePair>> received;
        manager.subscribe(this, [&](const std::vector<MessagePair>& pairs) { received.push_back(pairs); });
        QCOMPARE(received.size(), 1u);
        QVERIFY(received[0].empty());

        manager.startListening();
        QTRY_VERIFY_WITH_TIMEOUT(syncsStarted() >= 4, generousTimeout); // three have ended

        QCOMPARE(received.size(), 2u);
        QCOMPARE(guidsOf(received[1]), (QStringList{first, second, third}));
        QCOMPARE(codesOf(received[1]), (QStringList{"736251", "482913", "915374"}));
        QCOMPARE(guidsOf(manager.messages()), guidsOf(received[1]));
    }

    void rowWrittenByAnotherProcessAppearsAtTheNextTick() {
        db->addMessage({.text = QStringLiteral("Your code is 100001"), .date = hoursAgo(1)});
        db.reset(); // the writer process is now the only one holding the database open
        ChatDatabaseWriter writer(home->databasePath());
        QVERIFY2(writer.isValid(), qPrintable(writer.errorString()));

        auto manager = probedManager();
        QSignalSpy changed(manager.get(), &MessageManager::messagesChanged);
        // How many syncs had started when the latest change was published.
        int startedAtChange = 0;
        connect(manager.get(), &MessageManager::messagesChanged, this,
                [&] { startedAtChange = syncsStarted(); });
        manager->startListening();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, generousTimeout);

        for (const auto& code : {QStringLiteral("200002"), QStringLiteral("300003")}) {
            const auto syncsBefore = changed.count();
            const auto guid = writer.addMessage({.text = QStringLiteral("Your code is ") + code});
            QVERIFY2(!guid.isEmpty(), qPrintable(writer.errorString()));
            // Committed now: at most the one sync already running may miss it, the next one
            // started must publish it, and one more may have started by the time it is heard of.
            const auto startedAtCommit = syncsStarted();
            QTRY_COMPARE_WITH_TIMEOUT(changed.count(), syncsBefore + 1, generousTimeout);
            QVERIFY2(startedAtChange - startedAtCommit <= 2,
                     qPrintable(QStringLiteral("%1 syncs started before the row was seen")
                                    .arg(startedAtChange - startedAtCommit)));
            QCOMPARE(QString::fromStdString(manager->messages().back().first.guid), guid);
            QCOMPARE(QString::fromStdString(manager->messages().back().second.code), code);
        }
        QVERIFY(QFileInfo(home->databasePath() + QStringLiteral("-wal")).size() > 0);
        QCOMPARE(codesOf(manager->messages()), (QStringList{"100001", "200002", "300003"}));
    }

    void subscriberGetsTheCurrentListThenEachNewOne() {
        db->addMessage({.text = QStringLiteral("Your code is 100001"), .date = hoursAgo(1)});
        auto manager = probedManager();
        QSignalSpy changed(manager.get(), &MessageManager::messagesChanged);
        manager->startListening();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, generousTimeout);

        auto context = std::make_unique<QObject>();
        QList<QStringList> received;
        manager->subscribe(context.get(), [&](const auto& pairs) { received << codesOf(pairs); });
        QCOMPARE(received, (QList<QStringList>{{"100001"}}));

        db->addMessage({.text = QStringLiteral("Your code is 200002")});
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, generousTimeout);
        QCOMPARE(received, (QList<QStringList>{{"100001"}, {"100001", "200002"}}));

        context.reset();
        db->addMessage({.text = QStringLiteral("Your code is 300003")});
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, generousTimeout);
        QCOMPARE(received.size(), 2);
    }

    void onlyNewPlausibleIncomingMessagesReachTheParserOnce() {
        db->addMessage({.text = QStringLiteral("Your code is 4821"), .date = hoursAgo(3)});
        db->addMessage({.text = QStringLiteral("See you at the station"), .date = hoursAgo(2)});
        db->addMessage({.text = QStringLiteral("Sent by me: 123456"), .date = hoursAgo(2), .isFromMe = 1});
        db->addMessage({.text = QStringLiteral("4821"), .date = hoursAgo(2)});
        db->addMessage({.text = QStringLiteral("Paid \u20AC12, ref 99887"), .date = hoursAgo(2)});
        db->addMessage({.text = QStringLiteral("You owe 5 \u00A5 for code 773311"), .date = hoursAgo(2)});
        db->addMessage(
            {.text = QStringLiteral("\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"), .date = hoursAgo(2)});

        auto manager = probedManager();
        QSignalSpy finished(manager.get(), &MessageManager::syncFinished);
        QSignalSpy changed(manager.get(), &MessageManager::messagesChanged);
        manager->startListening();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, generousTimeout);
        manager->syncMessages(); // an extra sync between ticks reads the same rows again
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2 && syncsStarted() >= 5, generousTimeout);

        QCOMPARE(probe->texts(), (QStringList{"Your code is 4821", "See you at the station"}));
        QCOMPARE(codesOf(manager->messages()), QStringList{"4821"});
        QCOMPARE(changed.count(), 1);
        // Every read counts every row it read as a message, whatever the filters made of it before.
        const auto counts = logs.lines(QStringLiteral("messageManager.loadMessagesAfterDate: Successfully"));
        QVERIFY(counts.size() >= 3);
        QCOMPARE(counts.count("Info: messageManager.loadMessagesAfterDate: Successfully loaded 7 messages"),
                 counts.size());
    }

    void failedParseDropsTheMessageForGood() {
        const auto guid =
            db->addMessage({.text = QStringLiteral("Your code is 482913"), .date = hoursAgo(1)});
        probe->failing = true;
        auto manager = probedManager();
        QSignalSpy finished(manager.get(), &MessageManager::syncFinished);
        QSignalSpy changed(manager.get(), &MessageManager::messagesChanged);
        manager->startListening();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, generousTimeout);
        QCOMPARE(probe->texts().size(), 1);

        probe->failing = false; // the service is back
        const auto started = syncsStarted();
        QTRY_VERIFY_WITH_TIMEOUT(syncsStarted() >= started + 3, generousTimeout);
        QCOMPARE(probe->texts().size(), 1);
        QVERIFY(manager->messages().empty());
        QCOMPARE(changed.count(), 0);
        QVERIFY(monitorLogLines().filter(QRegularExpression(QStringLiteral("^Error: "))).isEmpty());

        const auto later = db->addMessage({.text = QStringLiteral("Your code is 119911")});
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, generousTimeout);
        QCOMPARE(probe->texts(), (QStringList{"Your code is 482913", "Your code is 119911"}));
        QCOMPARE(guidsOf(manager->messages()), QStringList{later});
    }

    void secondStartListeningAddsOneSyncAndNoSecondPoll() {
        auto manager = probedManager();
        QSignalSpy finished(manager.get(), &MessageManager::syncFinished);
        QVERIFY(!manager->isListening());
        manager->startListening();
        QVERIFY(manager->isListening());
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, generousTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!manager->syncInProgress(), generousTimeout);

        QElapsedTimer clock;
        clock.start();
        logs.mark();
        manager->startListening();
        QVERIFY(manager->syncInProgress()); // the immediate sync, started before returning
        // The call logs its line, then the immediate sync's. The poll goes on meanwhile on the sync
        // thread: a tick's lines may come before them, and a tick's line, the same text as the
        // sync's, may even come between them.
        const auto lines = logs.lines({"messageManager.startListening", "messageManager.syncMessages"});
        const auto call = lines.indexOf("Info: messageManager.startListening");
        QVERIFY2(call >= 0 && lines.mid(call, 2) == (QStringList{"Info: messageManager.startListening",
                                                                 "Info: messageManager.syncMessages"}),
                 qPrintable(lines.join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!manager->syncInProgress(), generousTimeout);

        // One poll: eleven ticks take ten intervals; a second poll would halve that. The first of
        // them may have been due a little before the clock started, and a busy machine runs a tick
        // late: three intervals are left for both.
        QTRY_VERIFY_WITH_TIMEOUT(syncsStarted() >= 12, generousTimeout);
        QVERIFY2(clock.elapsed() >= 7 * shortInterval.count(), qPrintable(QString::number(clock.elapsed())));
    }

    void ticksDuringASyncLogTheirLineAndDoNothingMore_data() {
        QTest::addColumn<bool>("startedByTick");
        QTest::newRow("sync started by startListening") << false;
        QTest::newRow("sync started by a tick") << true;
    }
    void ticksDuringASyncLogTheirLineAndDoNothingMore() {
        QFETCH(bool, startedByTick);
        probe->blocking = true;
        if (!startedByTick)
            db->addMessage({.text = QStringLiteral("Your code is 482913"), .date = hoursAgo(1)});
        auto manager = probedManager();
        QSignalSpy finished(manager.get(), &MessageManager::syncFinished);
        manager->startListening();
        if (startedByTick) {
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, generousTimeout);
            db->addMessage({.text = QStringLiteral("Your code is 482913")});
        }
        QVERIFY(probe->entered.tryAcquire(1, generousTimeout));
        const auto finishedBefore = finished.count();

        // Held up by the parser, as by a slow remote parse: each tick logs its line and reads
        // nothing, and so does a call.
        logs.mark();
        QTRY_VERIFY_WITH_TIMEOUT(syncsStarted() >= 3, generousTimeout);
        manager->syncMessages();
        if (startedByTick) {
            // The call's sync is dropped on the sync thread, and its end announced.
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), finishedBefore + 1, generousTimeout);
            QVERIFY(!manager->syncInProgress());
        } else {
            // The held sync is the call's own.
            QVERIFY(manager->syncInProgress());
            QCOMPARE(finished.count(), finishedBefore);
        }
        const auto lines = monitorLogLines();
        QCOMPARE(lines.count(QStringLiteral("Info: messageManager.syncMessages")), lines.size());
        QVERIFY(manager->messages().empty());

        probe->blocking = false;
        probe->proceed.release();
        QTRY_COMPARE_WITH_TIMEOUT(codesOf(manager->messages()), QStringList{"482913"}, generousTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!manager->syncInProgress(), generousTimeout);
        QCOMPARE(probe->texts(), QStringList{"Your code is 482913"});
    }

    void destroyingTheManagerDuringASyncIsSafe() {
        db->addMessage({.text = QStringLiteral("Your code is 482913"), .date = hoursAgo(2)});
        db->addMessage({.text = QStringLiteral("Your code is 119911"), .date = hoursAgo(1)});
        probe->blocking = true;
        auto manager = probedManager();
        manager->startListening();
        QVERIFY(probe->entered.tryAcquire(1, generousTimeout));

        // Ends the parse in hand, as it cancels a remote one, and waits for the sync to end.
        manager.reset();
        QVERIFY(probe->cancelled);
        // The message after the one in hand is not sent to the parser: nobody would get its code.
        QCOMPARE(probe->texts(), QStringList{"Your code is 482913"});
    }

    void destroyingTheManagerCancelsARemoteParseInFlight() {
        HttpTestServer service;
        service.setHandler([](const HttpRequest&) { return HttpResponse::neverAnswer(); });
        db->addMessage({.text = QStringLiteral("Your code is 482913"), .date = hoursAgo(2)});
        db->addMessage({.text = QStringLiteral("Your code is 119911"), .date = hoursAgo(1)});
        // A time-out far longer than the case may take: only the cancellation can end the request.
        APIClient client(appLogger(), service.baseURL().toStdString(), std::chrono::minutes(10));
        auto manager =
            std::make_unique<MessageManager>(std::make_unique<AIOTPParser>(std::move(client)), shortInterval);
        manager->startListening();
        QVERIFY(service.waitForRequests(1, std::chrono::seconds(30)));

        manager.reset();

        // The request was abandoned without waiting for the service, and the sync ended with it.
        QVERIFY(service.waitForClosedConnections(1, std::chrono::seconds(30)));
        QCOMPARE(service.requestCount(), 1);
    }

    void rowsSharingAGuidYieldOnePair() {
        // Only a damaged database holds two rows with one GUID: this one has lost the constraint.
        // The other tables' triggers name `message`, which is briefly missing: the rename leaves
        // them as they are, as renames did before SQLite checked them.
        QVERIFY2(db->execute(
                     QStringLiteral("CREATE TABLE damaged AS SELECT * FROM message; DROP TABLE message; "
                                    "PRAGMA legacy_alter_table = ON; ALTER TABLE damaged RENAME TO message; "
                                    "PRAGMA legacy_alter_table = OFF;")),
                 qPrintable(db->errorString()));
        const QString guid = QStringLiteral("0B1D4F3A-1111-4222-8333-944455556666");
        QVERIFY(!db->addMessage(
                       {.guid = guid, .text = QStringLiteral("Your code is 111111"), .date = hoursAgo(2)})
                     .isEmpty());
        QVERIFY(!db->addMessage(
                       {.guid = guid, .text = QStringLiteral("Your code is 222222"), .date = hoursAgo(1)})
                     .isEmpty());
        auto manager = probedManager();
        manager->startListening();
        QTRY_VERIFY_WITH_TIMEOUT(syncsStarted() >= 3, generousTimeout);

        // The first row is kept; the second is never parsed.
        QCOMPARE(guidsOf(manager->messages()), QStringList{guid});
        QCOMPARE(codesOf(manager->messages()), QStringList{"111111"});
        QCOMPARE(probe->texts(), QStringList{"Your code is 111111"});
    }

    void unreadableDatabaseKeepsTheListAndLogsEachTick_data() {
        QTest::addColumn<QByteArray>("replacement");
        QTest::newRow("file removed") << QByteArray();
        QTest::newRow("file not a database") << QByteArray("not a database, just some bytes in a file\n");
    }
    void unreadableDatabaseKeepsTheListAndLogsEachTick() {
        QFETCH(QByteArray, replacement);
        const auto oldGuid =
            db->addMessage({.text = QStringLiteral("Your code is 100001"), .date = hoursAgo(1)});
        auto manager = probedManager();
        QSignalSpy changed(manager.get(), &MessageManager::messagesChanged);
        manager->startListening();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, generousTimeout);

        QTRY_VERIFY_WITH_TIMEOUT(!manager->syncInProgress(), generousTimeout);
        db.reset();
        removeDatabaseFiles(home->databasePath());
        if (!replacement.isEmpty()) {
            QFile file(home->databasePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(replacement);
        }
        logs.mark();
        QTRY_VERIFY_WITH_TIMEOUT(syncsStarted() >= 4, generousTimeout); // three ticks have ended

        QCOMPARE(changed.count(), 1);
        QCOMPARE(codesOf(manager->messages()), QStringList{"100001"});
        const auto lines = monitorLogLines();
        const auto failures = lines.filter(QStringLiteral("Error: messageManager.syncMessages.error: "));
        QVERIFY2(failures.size() >= 2, qPrintable(lines.join('\n')));
        for (const auto& line : failures)
            QVERIFY2(line.startsWith("Error: messageManager.syncMessages.error: Failed to read database: "),
                     qPrintable(line));
        // Each failed tick logs the reader's error lines, then its own.
        const auto firstFailure = lines.indexOf(failures.first());
        QVERIFY(firstFailure >= 2);
        QVERIFY(lines[firstFailure - 2].startsWith(
            "Error: messageManager.performDatabaseOperation.error: Failed to read database - "));
        QVERIFY(lines[firstFailure - 1].startsWith(
            "Error: messageManager.loadMessagesAfterDate: MessageManagerError - Failed to read database: "));

        // Readable again, with the old row and a new one: only the new one is examined.
        db = std::make_unique<ChatDatabaseFixture>(home->databasePath());
        db->addMessage({.guid = oldGuid, .text = QStringLiteral("Your code is 100001"), .date = hoursAgo(1)});
        const auto newGuid = db->addMessage({.text = QStringLiteral("Your code is 200002")});
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, generousTimeout);
        QCOMPARE(guidsOf(manager->messages()), (QStringList{oldGuid, newGuid}));
        QCOMPARE(probe->texts(), (QStringList{"Your code is 100001", "Your code is 200002"}));
    }

    void filterPlausibleMessages_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plausible");
        QTest::newRow("a dozen characters with a code") << QStringLiteral("Code is 4821") << true;
        QTest::newRow("four digits only") << QStringLiteral("4821") << false;
        QTest::newRow("exactly five characters") << QStringLiteral("48213") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dollar sign anywhere") << QStringLiteral("Your code is 482913. Balance $0") << false;
        QTest::newRow("euro sign") << QStringLiteral("\u20AC5 top-up code 482913") << false;
        QTest::newRow("rupee sign") << QStringLiteral("OTP 482913 for \u20B9500") << false;
        QTest::newRow("yen sign") << QStringLiteral("OTP 482913 for \u00A5500") << false;
        QTest::newRow("other currency is fine") << QStringLiteral("OTP 482913 for \u00A3500") << true;
        // Counted as the user sees them, not in bytes or UTF-16 units.
        QTest::newRow("four emoji with skin tones")
            << QStringLiteral("\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"
                              "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD")
            << false;
        QTest::newRow("five emoji with skin tones")
            << QStringLiteral("\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"
                              "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"
                              "\U0001F44D\U0001F3FD")
            << true;
        QTest::newRow("four letters with combining accents")
            << QStringLiteral("e\u0301e\u0301e\u0301e\u0301") << false;
        QTest::newRow("CR LF counts as one") << QStringLiteral("ab\r\nc") << false;
    }
    void filterPlausibleMessages() {
        QFETCH(QString, text);
        QFETCH(bool, plausible);
        const Message message{makeUUID(), "GUID", text.toStdString(), "+15555550100", std::nullopt,
                              false,      false};
        const auto kept = MessageManager::filterPlausibleMessages({message});
        QCOMPARE(kept.size(), plausible ? 1u : 0u);
    }

    void defaultParserFollowsTheSetting_data() {
        QTest::addColumn<QString>(
            "setting"); // "unset", "false", "true" or "removed" (set true, then removed)
        QTest::addColumn<bool>("remote");
        QTest::newRow("never set") << "unset" << false;
        QTest::newRow("off") << "false" << false;
        QTest::newRow("on") << "true" << true;
        QTest::newRow("on, then reset") << "removed" << false;
    }
    void defaultParserFollowsTheSetting() {
        QFETCH(QString, setting);
        QFETCH(bool, remote);
        if (setting != QLatin1String("unset"))
            settings::useAIForParsing.setValue(setting != QLatin1String("false"));
        if (setting == QLatin1String("removed"))
            settings::useAIForParsing.remove();

        MessageManager manager;
        const QString prefix = QStringLiteral("Info: OTPParserFactory.createParser: ");
        QCOMPARE(logs.lines(QStringLiteral("OTPParserFactory.")),
                 (QStringList{prefix + "Creating parser type=" + (remote ? "true" : "false"),
                              prefix + (remote ? "Creating AI parser" : "Creating regular parser")}));
        // The choice is made once: switching the setting now changes nothing.
        settings::useAIForParsing.setValue(!remote);
        if (remote)
            return; // the remote parser would need the extraction service
        db->addMessage(
            {.text = QStringLiteral("Your Google verification code is 482913"), .date = hoursAgo(1)});
        QSignalSpy changed(&manager, &MessageManager::messagesChanged);
        manager.startListening();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, generousTimeout);
        QCOMPARE(codesOf(manager.messages()), QStringList{"482913"});
        QCOMPARE(logs.lines(QStringLiteral("OTPParserFactory.")).size(), 2);
    }
};

QTEST_MAIN(MessageManagerTest)
#include "tst_messagemanager.moc"
