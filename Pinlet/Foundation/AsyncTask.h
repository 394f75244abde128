#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace pinlet {

// One-shot work off the calling thread: the work runs on the application's shared thread pool,
// then the callback gets its result on the receiver's thread, through the receiver's event loop.
// When the receiver is gone by then, the callback and the result are dropped. The work itself
// always runs to its end, so it must own or copy everything it uses and touch nothing of the
// receiver's; it must not throw. The shared pool is waited for when the application object is
// destroyed, so a job may delay the end of the program by as long as it takes.
class AsyncTask {
public:
    AsyncTask() = delete;

    // Called on the receiver's thread. `work` takes no argument and returns the result;
    // `callback` takes the result.
    template <typename Work, typename Callback>
    static void run(QObject* receiver, Work work, Callback callback) {
        using Result = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<QPromise<Result>>();
        // The watcher belongs to the receiver: gone with it, it takes the callback along, and a
        // finished signal still on its way to it is never delivered.
        auto* watcher = new QFutureWatcher<Result>(receiver);
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                         [watcher, callback = std::move(callback)]() mutable {
                             watcher->deleteLater();
                             callback(watcher->future().takeResult());
                         });
        watcher->setFuture(promise->future());
        QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
            promise->start();
            promise->addResult(work());
            promise->finish();
        });
    }
};

} // namespace pinlet
