#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>

namespace pinlet::test {

// One Notify call as the test notification server recorded it.
struct RecordedNotification {
    uint id = 0;
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// Runs pinlet-test-notification-server, our own org.freedesktop.Notifications service, on the
// process's session bus (normally a PrivateSessionBus) and talks to its control interface. The
// server records every Notify call, advertises the capabilities actions, body, body-markup and
// sound, and emits ActionInvoked and NotificationClosed on request as the owner of the name.
// Needs a Q(Core)Application; every call blocks the calling thread until the server answered.
class TestNotificationServer {
public:
    static constexpr auto controlInterface = "org.pinlet.TestNotifications";

    TestNotificationServer() = default;
    ~TestNotificationServer();
    TestNotificationServer(const TestNotificationServer&) = delete;
    TestNotificationServer& operator=(const TestNotificationServer&) = delete;

    static QString executablePath();

    // Starts the server, unless one of ours runs and owns the name, and waits (up to 30 s) until
    // it owns org.freedesktop.Notifications. On failure lastError() says what went wrong. After
    // startDelayed() it waits for that server to take the name.
    bool start();
    // Starts a server that takes the name only `delay` after it started, as a desktop's daemon
    // that comes up late; returns once the process runs, without waiting for the name.
    bool startDelayed(std::chrono::milliseconds delay);
    // Ends the server and waits (up to 30 s) until the name is free again.
    bool stop();
    QString lastError() const { return lastError_; }
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    // Every Notify call so far, oldest first.
    QList<RecordedNotification> notifications() const;
    bool invokeAction(uint id, const QString& actionKey);
    bool close(uint id, uint reason = 2);
    // An unresponsive server answers no call to the notification interface until made
    // responsive again.
    bool setResponsive(bool responsive);
    bool clear();

private:
    bool launch(const QStringList& arguments);

    QProcess process_;
    QString lastError_;
    bool delayed_ = false;
};

} // namespace pinlet::test
