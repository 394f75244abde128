#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace pinlet {

// What a notification shows. The title is shown as plain text; the body is shown exactly as given
// (escaped when the notification server would otherwise read it as markup).
struct NotificationContent {
    QString title;
    QString body;
    // Plays the desktop's sound for an incoming message ("message-new-instant").
    bool playsDefaultSound = false;
    // Kept on our side, keyed by the server's notification id, and handed back when the user
    // activates the notification; never sent to the notification server.
    QVariantMap userInfo;
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    // How long after being added the notification is posted.
    std::chrono::milliseconds trigger{0};
};

struct NotificationResponse {
    NotificationRequest request;
    // The key of the action the user picked; "default" for a click on the notification itself.
    QString actionIdentifier;
};

// Whether the application may post notifications. On Linux a desktop either has a notification
// service on the session bus or it does not, so the answer is Authorized or Denied.
enum class NotificationAuthorizationStatus { notDetermined, denied, authorized };

// Whether an authorisation check waits for a notification service that is not there yet.
enum class ServiceWait { none, untilTimeout };

// Receives the user's activation of one of our notifications.
class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate() = default;
    // Called on the main thread; `completionHandler` must be called exactly once.
    virtual void didReceive(const NotificationResponse& response,
                            std::function<void()> completionHandler) = 0;
};

// The desktop's notification service: org.freedesktop.Notifications on the session bus, spoken to
// with asynchronous calls. A desktop without the service (or without a session bus) never blocks
// or stops the application: posting fails with an error and the settings read "not authorized".
// Lives on the main thread.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr auto serviceName = "org.freedesktop.Notifications";
    static constexpr auto objectPath = "/org/freedesktop/Notifications";
    static constexpr auto defaultSoundName = "message-new-instant";

    static NotificationCenter& current();

    // Not owned; the delegate unsets itself before it goes away.
    void setDelegate(NotificationCenterDelegate* delegate);
    NotificationCenterDelegate* delegate() const { return delegate_; }

    // Posts the request once its trigger has elapsed. The completion runs on the main thread with
    // no value on success or the error's description.
    void add(const NotificationRequest& request,
             std::function<void(const std::optional<QString>& error)> completionHandler = {});

    // Authorized when the session bus has the notification service: its name is owned, or the bus
    // can start it on demand. Whether the service itself answers does not matter; a service
    // started on demand is not started by the check. With ServiceWait::untilTimeout a service
    // that is neither there nor startable is waited for (a desktop that starts its daemon after
    // Pinlet) until its name is taken or `timeout` has passed. Never blocks: the completion runs
    // once, on the main thread and never inside this call, Denied when no answer came within
    // `timeout`; it does not run when `context` is gone by then.
    void getAuthorizationStatus(std::chrono::milliseconds timeout, ServiceWait wait, QObject* context,
                                std::function<void(NotificationAuthorizationStatus)> completionHandler);

    // Asynchronous. Granted when the notification service answers; when it is not there the
    // completion gets granted false and an error naming the reason. Runs on the main thread.
    void requestAuthorization(
        std::function<void(bool granted, const std::optional<QString>& error)> completionHandler);

    // Requests added whose completion has not run yet (waiting for their trigger or the server).
    int pendingCount() const { return pending_; }

signals:
    // The server has accepted a request and given it this id.
    void delivered(const QString& identifier, uint notificationId);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);
    void onServiceOwnerChanged();

private:
    NotificationCenter();
    // Queues a request whose trigger has elapsed; requests are sent one at a time, in order.
    void enqueue(const NotificationRequest& request,
                 const std::function<void(const std::optional<QString>&)>& completionHandler);
    void sendNext();
    void post(const NotificationRequest& request,
              const std::function<void(const std::optional<QString>&)>& completionHandler);
    void sendNotify(const NotificationRequest& request, bool bodyMarkup,
                    const std::function<void(const std::optional<QString>&)>& completionHandler);
    void ensureSignalsConnected();

    NotificationCenterDelegate* delegate_ = nullptr;
    // Posted and not yet closed, by the id the service gave. The ids are the service's own: a new
    // owner of the name numbers from 1 again, so they are forgotten whenever the owner changes.
    QHash<uint, NotificationRequest> delivered_;
    bool signalsConnected_ = false;
    int pending_ = 0;
    // Requests due and not sent yet, and whether one is with the server now. Each request takes two
    // calls (GetCapabilities, then Notify); the answers to two requests in flight at once may reach
    // us in either order, and an older code would then be shown above a newer one.
    std::deque<std::pair<NotificationRequest, std::function<void(const std::optional<QString>&)>>> outbox_;
    bool sending_ = false;
};

} // namespace pinlet
