#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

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

// Whether the application may post notifications. On Linux a desktop either runs a notification
// service on the session bus or it does not, so the answer is Authorized or Denied.
enum class NotificationAuthorizationStatus { notDetermined, denied, authorized };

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

    // Asks the session bus, blocking the calling thread without an event loop for at most
    // `timeout`: Authorized when the notification service answers within it, Denied otherwise.
    NotificationAuthorizationStatus authorizationStatus(std::chrono::milliseconds timeout);

    // Asynchronous. Granted when the notification service answers; when it is not there the
    // completion gets granted false and an error naming the reason. Runs on the main thread.
    void requestAuthorization(
        std::function<void(bool granted, const std::optional<QString>& error)> completionHandler);

    // Notifications posted and not yet closed by the server.
    // Requests added whose completion has not run yet (waiting for their trigger or the server).
    int pendingCount() const { return pending_; }

signals:
    // The server has accepted a request and given it this id.
    void delivered(const QString& identifier, uint notificationId);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    NotificationCenter();
    void post(const NotificationRequest& request,
              const std::function<void(const std::optional<QString>&)>& completionHandler);
    void sendNotify(const NotificationRequest& request, bool bodyMarkup,
                    const std::function<void(const std::optional<QString>&)>& completionHandler);
    void ensureSignalsConnected();

    NotificationCenterDelegate* delegate_ = nullptr;
    QHash<uint, NotificationRequest> delivered_;
    bool signalsConnected_ = false;
    int pending_ = 0;
};

} // namespace pinlet
