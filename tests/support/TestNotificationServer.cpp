/*
 * Drives a separate notification server process and follows its ownership of the notification name
 * on the session bus. start() and stop() launch or end the process and then block until the name
 * is taken or freed, through waitForName, which waits on the bus's owner-change signals and checks
 * each against the bus. The query and control methods each send one blocking call to the server's
 * control interface and report whether a normal reply came back; notifications() decodes the JSON
 * text that reply carries. delayed_ records that a late-starting server runs, so start() waits for
 * it instead of launching another.
 */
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

// One limit, in milliseconds, for starting, ending, name changes and each control call.
constexpr int waitMilliseconds = 30000;
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");

bool isNameOwned() {
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A missing bus interface or a failed query counts as not owned.
    return bus && bus->isServiceRegistered(notificationsService).value();
}

// Waits on the bus's own announcements until the name is owned (or free), the server process
// ended, or the time is up. Every announcement is checked against the bus, so one that was still
// on its way from an earlier start or stop does not end the wait.
bool waitForName(bool owned, const QProcess& process) {
    QDBusServiceWatcher watcher(notificationsService, QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForOwnerChange);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop, [&loop, owned] {
        if (isNameOwned() == owned)
            loop.quit();
    });
    // Only a wait for the name to appear can be cut short by the process ending; when waiting for
    // it to be freed, the process has already been stopped.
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

// Blocks for up to 30 s; an error reply or a timeout comes back as an error message, which
// succeeded() rejects.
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

bool TestNotificationServer::launch(const QStringList& arguments) {
    stop();
    // The server's standard error passes straight through to the test's own, so its messages
    // appear with the test output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(executablePath(), arguments);
    if (!process_.waitForStarted(waitMilliseconds)) {
        lastError_ = QStringLiteral("The server did not start: ") + process_.errorString();
        return false;
    }
    return true;
}

bool TestNotificationServer::startDelayed(std::chrono::milliseconds delay) {
    lastError_.clear();
    if (!launch({QStringLiteral("--delay-ms"), QString::number(delay.count())}))
        return false;
    delayed_ = true;
    return true;
}

bool TestNotificationServer::start() {
    lastError_.clear();
    // An earlier server is reused if it already owns the name, or if it was started delayed and
    // takes the name within the wait.
    if (isRunning() && (isNameOwned() || (delayed_ && waitForName(true, process_))))
        return true;
    if (!launch({}))
        return false;
    delayed_ = false;
    if (waitForName(true, process_) && isRunning())
        return true;
    // Tells a server that ended apart from one that still runs but never took the name.
    if (!isRunning() || process_.waitForFinished(0)) {
        lastError_ = QStringLiteral("The server ended (exit status %1, code %2): %3")
                         .arg(process_.exitStatus())
                         .arg(process_.exitCode())
                         .arg(process_.errorString());
    } else {
        lastError_ = QStringLiteral("The server did not take the name within %1 ms").arg(waitMilliseconds);
    }
    return false;
}

bool TestNotificationServer::stop() {
    delayed_ = false;
    if (!isRunning())
        return true;
    // SIGTERM first; only a server still running after 30 s is killed.
    process_.terminate();
    if (!process_.waitForFinished(waitMilliseconds)) {
        process_.kill();
        process_.waitForFinished(waitMilliseconds);
    }
    // The process is gone, but the bus may announce the name's release a little later.
    if (waitForName(false, process_))
        return true;
    lastError_ = QStringLiteral("The name was still owned after the server ended");
    return false;
}

QList<RecordedNotification> TestNotificationServer::notifications() const {
    QList<RecordedNotification> result;
    const QDBusMessage reply = control(QStringLiteral("Notifications"));
    if (!succeeded(reply) || reply.arguments().isEmpty())
        return result;
    // The reply's first argument holds the whole list as JSON text; text that is not a JSON array
    // gives an empty list.
    const QJsonArray list =
        QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
    for (const QJsonValue& value : list) {
        const QJsonObject object = value.toObject();
        RecordedNotification n;
        // Fields missing from an entry default to 0 or empty.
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
    // True when the server answered normally; any signal the server emits in turn is not awaited
    // here.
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
