// What a listening monitor costs the rest of the process while nothing new arrives: the wake-ups
// of the main thread and the threads it keeps alive.
#include "ChatDatabaseFixture.h"
#include "MonitorTestSupport.h"
#include "TemporaryHome.h"

#include "Extraction/OTPParser.h"
#include "Messages/MessageManager.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace pinlet;
using namespace pinlet::test;

namespace {

constexpr int generousTimeout = 20'000;
constexpr std::chrono::milliseconds shortInterval{20};

// Times the calling thread gave up the processor to wait: its wake-ups, as the kernel counts them.
long voluntarySwitchesOfThisThread() {
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return -1;
}

qsizetype threadsOfThisProcess() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void runEventLoopFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class IdleMonitorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryHome> home;
    std::unique_ptr<ChatDatabaseFixture> db;

    // A monitor that has examined its window and now ticks idly.
    std::unique_ptr<MessageManager> idleMonitor() {
        auto manager = std::make_unique<MessageManager>(std::make_unique<OTPParser>(), shortInterval);
        QSignalSpy finished(manager.get(), &MessageManager::syncFinished);
        manager->startListening();
        // The first sync's end, then two ticks after it.
        if (!QTest::qWaitFor(
                [&] { return finished.count() >= 1 && logs.count("messageManager.syncMessages") >= 4; },
                generousTimeout))
            return nullptr;
        return manager;
    }

private slots:
    void init() {
        logs.mark();
        home = std::make_unique<TemporaryHome>();
        db = std::make_unique<ChatDatabaseFixture>(home->databasePath());
        QVERIFY2(db->isValid(), qPrintable(db->errorString()));
        const auto hourAgo = ChatDatabaseFixture::databaseTimeNow() - 3'600'000'000'000;
        QVERIFY(!db->addMessages(
                       {{.text = QStringLiteral("Your Google verification code is 482913"), .date = hourAgo},
                        {.text = QStringLiteral("See you at the station"), .date = hourAgo + 1},
                        {.text = QStringLiteral("Sent by me: 123456"), .date = hourAgo + 2, .isFromMe = 1},
                        {.text = QStringLiteral("Ok"), .date = hourAgo + 3}})
                     .isEmpty());
    }

    void cleanup() {
        db.reset();
        home.reset();
    }

    void idleTicksLeaveTheMainThreadAsleep() {
        auto manager = idleMonitor();
        QVERIFY(manager);
        const auto ticks = [] { return logs.count("messageManager.syncMessages"); };
        const int ticksBefore = ticks();
        const long switchesBefore = voluntarySwitchesOfThisThread();
        QVERIFY(switchesBefore >= 0);
        runEventLoopFor(std::chrono::milliseconds(1500));
        const long switches = voluntarySwitchesOfThisThread() - switchesBefore;
        const int idleTicks = ticks() - ticksBefore;
        QVERIFY2(idleTicks >= 10, qPrintable(QString::number(idleTicks)));
        QCOMPARE(manager->messages().size(), std::size_t(1));
        // The poll runs on the sync thread, and a sync that found nothing has nothing to hand
        // back: the main thread wakes for its own timer, and for little else.
        QVERIFY2(switches * 4 < idleTicks,
                 qPrintable(QStringLiteral("%1 wake-ups in %2 ticks").arg(switches).arg(idleTicks)));
    }

    void syncsKeepNoThreadOfTheSharedPoolAlive() {
        auto* shared = QThreadPool::globalInstance();
        const int expiry = shared->expiryTimeout();
        shared->setExpiryTimeout(300);
        auto manager = idleMonitor();
        QVERIFY(manager);
        // A burst of work on the shared pool, as Qt's painting of a large window starts: several
        // threads at once, each idle again after a moment.
        QTRY_COMPARE_WITH_TIMEOUT(shared->activeThreadCount(), 0, generousTimeout);
        runEventLoopFor(std::chrono::milliseconds(500)); // threads of earlier work have expired
        const auto before = threadsOfThisProcess();
        const int burst = std::min(3, shared->maxThreadCount());
        QSemaphore started;
        QSemaphore go;
        for (int i = 0; i < burst; ++i) {
            shared->start([&] {
                started.release();
                go.acquire();
            });
        }
        QVERIFY(started.tryAcquire(burst, generousTimeout));
        go.release(burst);
        QVERIFY(threadsOfThisProcess() > before);

        // The monitor ticks every 20 ms meanwhile; the burst's threads still expire.
        QTRY_VERIFY_WITH_TIMEOUT(threadsOfThisProcess() <= before, generousTimeout);
        QVERIFY(manager->isListening());
        shared->setExpiryTimeout(expiry);
    }
};

QTEST_GUILESS_MAIN(IdleMonitorTest)
#include "tst_idlemonitor.moc"
