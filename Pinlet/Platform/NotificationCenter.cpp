#include "Platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>
#include <utility>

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

// An asynchronous call of the bus itself. Its answer, or the error of a call that got none
// within `timeout`, goes to `handler` on the thread of `scope`; not at all once `scope` is gone.
void askBus(const QDBusConnection& bus, const QString& method, const QVariantList& arguments,
            std::chrono::milliseconds timeout, QObject* scope,
            std::function<void(const QDBusMessage& reply)> handler) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), method);
    call.setArguments(arguments);
    // A time-out of 0 would mean QtDBus's default of 25 seconds.
    const auto milliseconds = std::clamp<qint64>(timeout.count(), 1, INT_MAX);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, static_cast<int>(milliseconds)), scope);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, scope,
                     [handler = std::move(handler)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         handler(finished->reply());
                     });
}

bool isReply(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

// One authorisation question, answered once. What it waits on (its calls, its time limit and the
// bus's announcement) belongs to its scope, which goes with the answer.
class AuthorizationQuestion {
public:
    using Handler = std::function<void(NotificationAuthorizationStatus)>;

    AuthorizationQuestion(QObject* owner, QObject* context, Handler handler)
        : scope_(new QObject(owner)), context_(context), handler_(std::move(handler)) {}

    QObject* scope() const { return scope_; }

    void answer(NotificationAuthorizationStatus status) {
        if (!scope_)
            return;
        std::exchange(scope_, nullptr)->deleteLater();
        if (context_)
            handler_(status);
    }

private:
    QObject* scope_;
    QPointer<QObject> context_;
    Handler handler_;
};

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

void NotificationCenter::getAuthorizationStatus(
    std::chrono::milliseconds timeout, ServiceWait wait, QObject* context,
    std::function<void(NotificationAuthorizationStatus)> completionHandler) {
    using Status = NotificationAuthorizationStatus;
    auto question = std::make_shared<AuthorizationQuestion>(this, context, std::move(completionHandler));
    QObject* scope = question->scope();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            scope, [question] { question->answer(Status::denied); }, Qt::QueuedConnection);
        return;
    }
    QTimer::singleShot(timeout, Qt::PreciseTimer, scope, [question] { question->answer(Status::denied); });
    const QString service = QString::fromLatin1(serviceName);
    if (wait == ServiceWait::untilTimeout) {
        auto* watcher =
            new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForRegistration, scope);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, scope,
                [question] { question->answer(Status::authorized); });
    }
    // Asked once the watcher exists, so that a name taken in between is not missed.
    askBus(bus, QStringLiteral("NameHasOwner"), {service}, timeout, scope,
           [question, bus, service, timeout, wait, scope](const QDBusMessage& owner) {
               if (isReply(owner) && owner.arguments().value(0).toBool()) {
                   question->answer(Status::authorized);
                   return;
               }
               askBus(bus, QStringLiteral("ListActivatableNames"), {}, timeout, scope,
                      [question, service, wait](const QDBusMessage& activatable) {
                          if (isReply(activatable) &&
                              activatable.arguments().value(0).toStringList().contains(service))
                              question->answer(Status::authorized);
                          else if (wait == ServiceWait::none)
                              question->answer(Status::denied);
                      });
           });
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
