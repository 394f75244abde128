/*
 * Checks AsyncTask::run, which takes a receiver, a work function and a callback. The work runs on
 * a thread-pool thread, and its result reaches the callback on the receiver's thread, never inside
 * run itself. The second case, run in two orders, destroys the receiver before the callback can be
 * delivered. It then checks that the callback never runs and that the callback's captures and the
 * work's result are both released.
 */
#include "Foundation/AsyncTask.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <semaphore>

using namespace pinlet;

class AsyncTaskTest : public QObject {
    Q_OBJECT

private slots:
    void workRunsOnThePoolAndTheCallbackOnTheReceiversThread() {
        QObject receiver;
        // Atomic because the pool thread writes it while this thread reads it.
        std::atomic<QThread*> workThread = nullptr;
        QThread* callbackThread = nullptr;
        int result = 0;

        AsyncTask::run(
            &receiver,
            [&workThread] {
                workThread = QThread::currentThread();
                return 42;
            },
            [&callbackThread, &result](int value) {
                callbackThread = QThread::currentThread();
                result = value;
            });
        // Never inside the call, even for work that is done at once.
        QCOMPARE(result, 0);

        // QTRY spins this thread's event loop, which is what lets the callback queued for the
        // receiver be delivered.
        QTRY_COMPARE_WITH_TIMEOUT(result, 42, 30000);
        QCOMPARE(callbackThread, receiver.thread());
        QVERIFY(workThread.load() != nullptr);
        QVERIFY(workThread.load() != receiver.thread());
    }

    void receiverGoneMeansNoCallback_data() {
        QTest::addColumn<bool>("jobEndedFirst");
        QTest::newRow("gone while the job runs") << false;
        QTest::newRow("gone after the job ended, before its callback") << true;
    }

    void receiverGoneMeansNoCallback() {
        QFETCH(bool, jobEndedFirst);
        auto receiver = std::make_unique<QObject>();
        // Holds the job inside its work until the test has chosen whether the receiver dies before
        // or after the job ends.
        std::binary_semaphore release(0);
        int callbacks = 0;
        // The result, and what the callback holds, are let go of with the receiver.
        auto token = std::make_shared<int>(0);
        // Observes the work's result without keeping it alive.
        std::weak_ptr<int> result;

        AsyncTask::run(
            receiver.get(),
            [&release, &result] {
                release.acquire();
                auto value = std::make_shared<int>(1);
                result = value;
                return value;
            },
            [&callbacks, token](const std::shared_ptr<int>&) { ++callbacks; });

        if (jobEndedFirst) {
            release.release();
            QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
            receiver.reset();
        } else {
            receiver.reset();
            release.release();
            QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        }
        // Whatever the job handed over has reached this thread's queue by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QCOMPARE(callbacks, 0);
        QCOMPARE(token.use_count(), 1);
        // Polled, so the result may be freed a little after this point.
        QTRY_VERIFY_WITH_TIMEOUT(result.expired(), 30000);
    }
};

QTEST_GUILESS_MAIN(AsyncTaskTest)
#include "tst_asynctask.moc"
