#include "TestNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace pinlet::test {

namespace {

constexpr int waitMilliseconds = 30000;
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");

bool isNameOwned() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(notificationsService).value();
}

// Waits on the bus's own announcements until the name is owned (or free), the server process
// ended early, or the time is up.
bool waitForName(bool owned, const QProcess& process) {
    QDBusServiceWatcher watcher(notificationsService, QDBusConnection::sessionBus(),
                                owned ? QDBusServiceWatcher::WatchForRegistration
                                      : QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    if (owned)
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(waitMilliseconds);
    // Checked after the watcher exists, so a change in between is not missed.
    if (isNameOwned() != owned)
        loop.exec();
    return isNameOwned() == owned;
}

QDBusMessage control(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(notificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                       QString::fromLatin1(TestNotificationServer::controlInterface), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, waitMilliseconds);
}

bool succeeded(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

TestNotificationServer::~TestNotificationServer() {
    stop();
}

QString TestNotificationServer::executablePath() {
    return QStringLiteral(PINLET_TEST_NOTIFICATION_SERVER);
}

bool TestNotificationServer::start() {
    if (isRunning())
        return true;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(executablePath(), {});
    if (!process_.waitForStarted(waitMilliseconds))
        return false;
    return waitForName(true, process_) && isRunning();
}

bool TestNotificationServer::stop() {
    if (!isRunning())
        return true;
    process_.terminate();
    if (!process_.waitForFinished(waitMilliseconds)) {
        process_.kill();
        process_.waitForFinished(waitMilliseconds);
    }
    return waitForName(false, process_);
}

QList<RecordedNotification> TestNotificationServer::notifications() const {
    QList<RecordedNotification> result;
    const QDBusMessage reply = control(QStringLiteral("Notifications"));
    if (!succeeded(reply) || reply.arguments().isEmpty())
        return result;
    const QJsonArray list =
        QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        RecordedNotification n;
        n.id = uint(object.value(QStringLiteral("id")).toInteger());
        n.appName = object.value(QStringLiteral("appName")).toString();
        n.replacesId = uint(object.value(QStringLiteral("replacesId")).toInteger());
        n.appIcon = object.value(QStringLiteral("appIcon")).toString();
        n.summary = object.value(QStringLiteral("summary")).toString();
        n.body = object.value(QStringLiteral("body")).toString();
        for (const QJsonValue& action : object.value(QStringLiteral("actions")).toArray())
            n.actions.append(action.toString());
        n.hints = object.value(QStringLiteral("hints")).toObject().toVariantMap();
        n.expireTimeout = object.value(QStringLiteral("expireTimeout")).toInt();
        result.append(n);
    }
    return result;
}

bool TestNotificationServer::invokeAction(uint id, const QString& actionKey) {
    return succeeded(control(QStringLiteral("InvokeAction"), {id, actionKey}));
}

bool TestNotificationServer::close(uint id, uint reason) {
    return succeeded(control(QStringLiteral("Close"), {id, reason}));
}

bool TestNotificationServer::setResponsive(bool responsive) {
    return succeeded(control(QStringLiteral("SetResponsive"), {responsive}));
}

bool TestNotificationServer::clear() {
    return succeeded(control(QStringLiteral("Clear")));
}

} // namespace pinlet::test
