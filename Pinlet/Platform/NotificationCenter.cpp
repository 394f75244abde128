#include "Platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>

namespace pinlet {

namespace {

using ErrorHandler = std::function<void(const std::optional<QString>&)>;

constexpr auto applicationName = "Pinlet";
constexpr auto defaultActionKey = "default";

QString noSessionBusDescription() {
    return QStringLiteral("No D-Bus session bus is available");
}

QDBusMessage methodCall(const char* method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(NotificationCenter::serviceName),
                                          QString::fromLatin1(NotificationCenter::objectPath),
                                          QString::fromLatin1(NotificationCenter::serviceName),
                                          QString::fromLatin1(method));
}

void complete(const ErrorHandler& handler, const std::optional<QString>& error) {
    if (handler)
        handler(error);
}

// A blocking call of the bus itself, answered within the deadline or not at all. Block, not
// BlockWithGui: no nested event loop runs the caller's timers or queued calls meanwhile.
QDBusMessage callBus(QDBusConnection& bus, const QString& method, const QVariantList& arguments,
                     const QDeadlineTimer& deadline) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    // A time-out of 0 would mean QtDBus's default of 25 seconds.
    const auto remaining = std::max<qint64>(deadline.remainingTime(), 1);
    return bus.call(call, QDBus::Block, static_cast<int>(std::min<qint64>(remaining, INT_MAX)));
}

bool hasOwner(QDBusConnection& bus, const QDeadlineTimer& deadline) {
    const QDBusMessage reply = callBus(bus, QStringLiteral("NameHasOwner"),
                                       {QString::fromLatin1(NotificationCenter::serviceName)}, deadline);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool isActivatable(QDBusConnection& bus, const QDeadlineTimer& deadline) {
    const QDBusMessage reply = callBus(bus, QStringLiteral("ListActivatableNames"), {}, deadline);
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().value(0).toStringList().contains(
               QString::fromLatin1(NotificationCenter::serviceName));
}

// Waits until the notification service's name is taken or the deadline passes. The caller's
// thread must not run its event loop here (see callBus), so the bus's announcement is awaited on
// a thread of its own while the caller blocks.
bool waitForOwner(const QDeadlineTimer& deadline) {
    bool owned = false;
    std::unique_ptr<QThread> waiter(QThread::create([&owned, deadline] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QEventLoop loop;
        QDBusServiceWatcher watcher(QString::fromLatin1(NotificationCenter::serviceName), bus,
                                    QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, [&owned, &loop] {
            owned = true;
            loop.quit();
        });
        QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), Qt::PreciseTimer, &loop,
                           &QEventLoop::quit);
        // Asked once the watcher exists, so that a name taken in between is not missed.
        owned = hasOwner(bus, deadline);
        if (!owned && !deadline.hasExpired())
            loop.exec();
    }));
    waiter->start();
    waiter->wait();
    return owned;
}

} // namespace

NotificationCenter::NotificationCenter() = default;

NotificationCenter& NotificationCenter::current() {
    static NotificationCenter instance;
    return instance;
}

void NotificationCenter::setDelegate(NotificationCenterDelegate* delegate) {
    delegate_ = delegate;
    if (delegate_)
        ensureSignalsConnected();
}

void NotificationCenter::ensureSignalsConnected() {
    if (signalsConnected_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Naming the service makes QtDBus accept these signals only from the name's current owner,
    // so no other client on the bus can make us act on a forged activation.
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    const bool actions = bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                                     SLOT(onActionInvoked(uint, QString)));
    const bool closed = bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                                    SLOT(onNotificationClosed(uint, uint)));
    // A service that restarts (after a crash, a reload, or because it exits when idle) numbers
    // from 1 again: an id we remember would then name another application's notification, and
    // its activation would copy our old code over the clipboard. The bus announces the new owner
    // before the new owner can send anything.
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &NotificationCenter::onServiceOwnerChanged);
    signalsConnected_ = actions && closed;
}

void NotificationCenter::add(const NotificationRequest& request,
                             std::function<void(const std::optional<QString>& error)> completionHandler) {
    ++pending_;
    const ErrorHandler finished = [this, completionHandler](const std::optional<QString>& error) {
        --pending_;
        complete(completionHandler, error);
    };
    // Precise, so that requests come due in the order they were added: coarse timers are moved by
    // up to 5 %, and a later request could overtake an earlier one.
    QTimer::singleShot(request.trigger, Qt::PreciseTimer, this,
                       [this, request, finished] { enqueue(request, finished); });
}

void NotificationCenter::enqueue(const NotificationRequest& request, const ErrorHandler& completionHandler) {
    outbox_.emplace_back(request, completionHandler);
    if (!sending_)
        sendNext();
}

void NotificationCenter::sendNext() {
    sending_ = !outbox_.empty();
    if (!sending_)
        return;
    auto [request, completionHandler] = std::move(outbox_.front());
    outbox_.pop_front();
    post(request, [this, completionHandler](const std::optional<QString>& error) {
        complete(completionHandler, error);
        sendNext();
    });
}

void NotificationCenter::post(const NotificationRequest& request, const ErrorHandler& completionHandler) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        complete(completionHandler, noSessionBusDescription());
        return;
    }
    ensureSignalsConnected();
    // The capabilities decide whether the body is read as markup; a code must be shown as it is.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(methodCall("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, completionHandler](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isError()) {
                    complete(completionHandler, reply.error().message());
                    return;
                }
                sendNotify(request, reply.value().contains(QStringLiteral("body-markup")), completionHandler);
            });
}

void NotificationCenter::sendNotify(const NotificationRequest& request, bool bodyMarkup,
                                    const ErrorHandler& completionHandler) {
    QVariantMap hints;
    if (request.content.playsDefaultSound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(defaultSoundName));

    QDBusMessage notify = methodCall("Notify");
    notify << QString::fromLatin1(applicationName) << uint(0) << QString() << request.content.title
           << (bodyMarkup ? request.content.body.toHtmlEscaped() : request.content.body)
           << QStringList{QString::fromLatin1(defaultActionKey), QStringLiteral("Copy Code")} << hints
           << int(-1);

    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, completionHandler](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<uint> reply = *call;
                if (reply.isError()) {
                    complete(completionHandler, reply.error().message());
                    return;
                }
                const uint id = reply.value();
                delivered_.insert(id, request);
                emit delivered(request.identifier, id);
                complete(completionHandler, std::nullopt);
            });
}

void NotificationCenter::onActionInvoked(uint id, const QString& actionKey) {
    const auto found = delivered_.constFind(id);
    // Other applications' notifications share the service and its ids.
    if (found == delivered_.constEnd() || !delegate_)
        return;
    delegate_->didReceive(NotificationResponse{*found, actionKey}, [] {});
}

void NotificationCenter::onNotificationClosed(uint id, uint) {
    delivered_.remove(id);
}

void NotificationCenter::onServiceOwnerChanged() {
    delivered_.clear();
}

NotificationAuthorizationStatus NotificationCenter::authorizationStatus(std::chrono::milliseconds timeout,
                                                                        ServiceWait wait) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return NotificationAuthorizationStatus::denied;
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
    const bool present = hasOwner(bus, deadline) || isActivatable(bus, deadline) ||
                         (wait == ServiceWait::untilTimeout && waitForOwner(deadline));
    return present ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::denied;
}

void NotificationCenter::requestAuthorization(
    std::function<void(bool granted, const std::optional<QString>& error)> completionHandler) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            this, [completionHandler] { completionHandler(false, noSessionBusDescription()); },
            Qt::QueuedConnection);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(methodCall("GetServerInformation")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [completionHandler](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                if (call->isError()) {
                    completionHandler(
                        false, QStringLiteral("The desktop's notification service is not available: ") +
                                   call->error().message());
                    return;
                }
                completionHandler(true, std::nullopt);
            });
}

} // namespace pinlet
