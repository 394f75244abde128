// A notification service of our own for tests: owns org.freedesktop.Notifications on the session
// bus named by DBUS_SESSION_BUS_ADDRESS (or --address), records every Notify call, and offers a
// control interface, org.pinlet.TestNotifications on the same object path, through which a test
// reads the recorded notifications and makes the service emit ActionInvoked or
// NotificationClosed as the owner of the name. Exits when its parent process dies. With
// --delay-ms N it takes the name only N milliseconds after starting, as a desktop's notification
// daemon that comes up after the applications of the session.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/prctl.h>

namespace {

struct Recorded {
    uint id;
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

class Service : public QObject {
    Q_OBJECT
public:
    QList<Recorded> notifications;
    uint nextId = 1;
    bool responsive = true;
    // Calls held without an answer while the service plays unresponsive.
    QList<QDBusMessage> heldCalls;
    std::optional<QDBusConnection> connection;

    // True when the call was held and must not be answered now.
    bool hold(const QDBusMessage& message) {
        if (responsive)
            return false;
        message.setDelayedReply(true);
        heldCalls.append(message);
        return true;
    }
};

class NotificationsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationsAdaptor(Service* service) : QDBusAbstractAdaptor(service), service_(service) {}

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout,
                const QDBusMessage& message) {
        if (service_->hold(message))
            return 0;
        const uint id = replacesId != 0 ? replacesId : service_->nextId++;
        service_->notifications.append(
            Recorded{id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return id;
    }

    QStringList GetCapabilities(const QDBusMessage& message) {
        if (service_->hold(message))
            return {};
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"),
                QStringLiteral("sound")};
    }

    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

    QString GetServerInformation(const QDBusMessage& message, QString& vendor, QString& version,
                                 QString& specVersion) {
        if (service_->hold(message))
            return {};
        vendor = QStringLiteral("Pinlet tests");
        version = QStringLiteral("1.0");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("pinlet-test-notification-server");
    }

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& actionKey);

private:
    Service* service_;
};

class ControlAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pinlet.TestNotifications")
public:
    ControlAdaptor(Service* service, NotificationsAdaptor* notifications)
        : QDBusAbstractAdaptor(service), service_(service), notifications_(notifications) {}

public slots:
    // The recorded Notify calls, oldest first, as a JSON array of objects.
    QString Notifications() {
        QJsonArray list;
        for (const Recorded& n : std::as_const(service_->notifications)) {
            list.append(QJsonObject{
                {QStringLiteral("id"), qint64(n.id)},
                {QStringLiteral("appName"), n.appName},
                {QStringLiteral("replacesId"), qint64(n.replacesId)},
                {QStringLiteral("appIcon"), n.appIcon},
                {QStringLiteral("summary"), n.summary},
                {QStringLiteral("body"), n.body},
                {QStringLiteral("actions"), QJsonArray::fromStringList(n.actions)},
                {QStringLiteral("hints"), QJsonObject::fromVariantMap(n.hints)},
                {QStringLiteral("expireTimeout"), n.expireTimeout},
            });
        }
        return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
    }

    void InvokeAction(uint id, const QString& actionKey) {
        emit notifications_->ActionInvoked(id, actionKey);
    }

    void Close(uint id, uint reason) { emit notifications_->NotificationClosed(id, reason); }

    // While unresponsive the notification interface answers nothing; becoming responsive again
    // answers the held calls with an error.
    void SetResponsive(bool responsive) {
        service_->responsive = responsive;
        if (!responsive)
            return;
        for (const QDBusMessage& held : std::as_const(service_->heldCalls)) {
            service_->connection->send(held.createErrorReply(
                QStringLiteral("org.pinlet.TestNotifications.Late"), QStringLiteral("Answered late")));
        }
        service_->heldCalls.clear();
    }

    void Clear() { service_->notifications.clear(); }

private:
    Service* service_;
    NotificationsAdaptor* notifications_;
};

} // namespace

int main(int argc, char* argv[]) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);

    const QStringList arguments = app.arguments();
    const qsizetype addressIndex = arguments.indexOf(QStringLiteral("--address"));
    QDBusConnection bus =
        addressIndex >= 0 && addressIndex + 1 < arguments.size()
            ? QDBusConnection::connectToBus(arguments.at(addressIndex + 1), QStringLiteral("pinlet-test-bus"))
            : QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "pinlet-test-notification-server: no bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 1;
    }

    const qsizetype delayIndex = arguments.indexOf(QStringLiteral("--delay-ms"));
    const int delay = delayIndex >= 0 ? arguments.value(delayIndex + 1).toInt() : 0;

    Service service;
    service.connection = bus;
    auto* notifications = new NotificationsAdaptor(&service);
    new ControlAdaptor(&service, notifications);
    QTimer::singleShot(delay, Qt::PreciseTimer, &app, [&bus, &service] {
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service) ||
            !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
            std::fprintf(stderr, "pinlet-test-notification-server: could not own the name: %s\n",
                         qPrintable(bus.lastError().message()));
            QCoreApplication::exit(1);
        }
    });
    return app.exec();
}

#include "pinlet-test-notification-server.moc"
