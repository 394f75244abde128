/*
 * Drives NotificationCenter against a TestNotificationServer on a private session bus. The cases
 * cover what a post sends, body escaping, delayed posting, actions that reach the delegate and
 * signals that must be ignored, and authorisation status and requests with the service running,
 * unresponsive, activatable on demand, absent, coming up late, or restarted. Before each case,
 * init starts the server responsive and empty and installs a RecordingDelegate. After it, cleanup
 * waits until nothing is pending before detaching the delegate, so no answer from one case arrives
 * in the next. The helpers start an asynchronous call and run the event loop until its callback
 * comes, giving false or nothing after 30 seconds.
 */
#include "Platform/NotificationCenter.h"
#include "PrivateBusTestMain.h"
#include "TestNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace pinlet;
using namespace std::chrono_literals;
using pinlet::test::TestNotificationServer;

// These declarations let QTest data columns and QFETCH carry the two enums.
Q_DECLARE_METATYPE(pinlet::ServiceWait)
Q_DECLARE_METATYPE(pinlet::NotificationAuthorizationStatus)

namespace {

// Keeps responses in the order they arrive and calls each completion handler at once, so the
// center is not left waiting on the delegate.
struct RecordingDelegate : NotificationCenterDelegate {
    QList<NotificationResponse> responses;
    void didReceive(const NotificationResponse& response, std::function<void()> completionHandler) override {
        responses.append(response);
        completionHandler();
    }
};

// messageID in userInfo repeats the identifier, which lets cases check that the user info comes
// back to the delegate with the request.
NotificationRequest makeRequest(const QString& identifier, const QString& body) {
    NotificationRequest request;
    request.identifier = identifier;
    request.content.title = QStringLiteral("Title");
    request.content.body = body;
    request.content.userInfo.insert(QStringLiteral("messageID"), identifier);
    return request;
}

// Adds the request and waits for its completion; false when it never came.
bool addAndWait(const NotificationRequest& request, std::optional<QString>* error) {
    // completed, not the error, marks the answer, since a successful post reports nullopt.
    bool completed = false;
    NotificationCenter::current().add(request, [error, &completed](const std::optional<QString>& reported) {
        *error = reported;
        completed = true;
    });
    return QTest::qWaitFor([&completed] { return completed; }, 30000);
}

// Asks the bus whether the notification service name has an owner right now. A service the bus
// could start but has not started does not count.
bool nameIsOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QString::fromLatin1(NotificationCenter::serviceName));
}

// Makes the bus read its configuration again, including its service files, so a file written or
// removed during a case takes effect. True only when the bus replied.
bool reloadBusConfiguration() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Far beyond how long any case waits for an answer: a check that waits for the bound fails it.
constexpr std::chrono::minutes longBound{10};

// Asks for the authorisation status; `meanwhile` runs once the question is out. Nothing when no
// answer came within the wait limit.
std::optional<NotificationAuthorizationStatus>
authorizationStatus(std::chrono::milliseconds bound, ServiceWait wait,
                    const std::function<bool()>& meanwhile = {}) {
    QObject context;
    std::optional<NotificationAuthorizationStatus> status;
    NotificationCenter::current().getAuthorizationStatus(
        bound, wait, &context, [&status](NotificationAuthorizationStatus answer) { status = answer; });
    // The answer never comes inside the call.
    if (status || (meanwhile && !meanwhile()))
        return std::nullopt;
    (void)QTest::qWaitFor([&status] { return status.has_value(); }, 30000);
    // Empty when the 30-second wait ran out without an answer.
    return status;
}

// Asks for authorisation and waits for the answer; false when it never came.
bool requestAuthorizationAndWait(std::optional<bool>* granted, std::optional<QString>* reason) {
    // The lambda copies the two pointers, so the caller's optionals must outlive the wait. A value
    // in granted marks the answer.
    NotificationCenter::current().requestAuthorization([=](bool answer, const std::optional<QString>& error) {
        *granted = answer;
        *reason = error;
    });
    return QTest::qWaitFor([granted] { return granted->has_value(); }, 30000);
}

} // namespace

class NotificationCenterTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY2(server_.start(), qPrintable(server_.lastError()));
        QVERIFY(server_.setResponsive(true));
        QVERIFY(server_.clear());
        NotificationCenter::current().setDelegate(&delegate_);
        delegate_.responses.clear();
    }

    void cleanup() {
        // Each case must end with no request still in flight before the delegate is detached.
        QTRY_COMPARE_WITH_TIMEOUT(NotificationCenter::current().pendingCount(), 0, 30000);
        NotificationCenter::current().setDelegate(nullptr);
    }

    // playsDefaultSound must become the sound-name hint with the desktop's message sound. The
    // first action key must be default, the key that a click on the notification invokes.
    void postsWithTheDesktopsMessageSound() {
        NotificationRequest request = makeRequest(QStringLiteral("a"), QStringLiteral("123456"));
        request.content.playsDefaultSound = true;
        std::optional<QString> error;
        QVERIFY(addAndWait(request, &error));
        QCOMPARE(error, std::nullopt);

        const auto notifications = server_.notifications();
        QCOMPARE(notifications.size(), 1);
        QCOMPARE(notifications.first().appName, QStringLiteral("Pinlet"));
        QCOMPARE(notifications.first().summary, QStringLiteral("Title"));
        QCOMPARE(notifications.first().body, QStringLiteral("123456"));
        QCOMPARE(notifications.first().actions.value(0), QStringLiteral("default"));
        QCOMPARE(notifications.first().hints.value(QStringLiteral("sound-name")).toString(),
                 QStringLiteral("message-new-instant"));
        // Our user info stays on our side.
        QVERIFY(!notifications.first().hints.contains(QStringLiteral("messageID")));
    }

    void bodyIsEscapedForAMarkupServer() {
        std::optional<QString> error;
        QVERIFY(addAndWait(makeRequest(QStringLiteral("b"), QStringLiteral("<b>12&34</b>")), &error));
        QCOMPARE(error, std::nullopt);
        // The body reaches the server with <, > and & as entities, each replaced once, so markup
        // in a message shows as text.
        QCOMPARE(server_.notifications().first().body, QStringLiteral("&lt;b&gt;12&amp;34&lt;/b&gt;"));
    }

    void triggerDelaysThePost() {
        NotificationRequest request = makeRequest(QStringLiteral("c"), QStringLiteral("1"));
        // The trigger delays the post. The elapsed time, taken from before add, must reach the
        // full 1000 ms.
        request.trigger = 1000ms;
        QSignalSpy delivered(&NotificationCenter::current(), &NotificationCenter::delivered);
        QElapsedTimer clock;
        clock.start();
        NotificationCenter::current().add(request);
        QVERIFY(delivered.wait(30000));
        QVERIFY2(clock.elapsed() >= 1000, "posted before its trigger elapsed");
    }

    void activationReachesTheDelegateWithTheRequest_data() {
        QTest::addColumn<QString>("actionKey");
        QTest::newRow("click") << QStringLiteral("default");
        QTest::newRow("other action") << QStringLiteral("copy");
    }

    void activationReachesTheDelegateWithTheRequest() {
        QFETCH(QString, actionKey);
        QSignalSpy delivered(&NotificationCenter::current(), &NotificationCenter::delivered);
        NotificationCenter::current().add(makeRequest(QStringLiteral("d"), QStringLiteral("42")));
        QVERIFY(delivered.wait(30000));
        // The second argument of delivered is the server's id for the notification.
        const uint id = delivered.first().at(1).toUInt();

        // The server emits ActionInvoked for that id. Both the click key and another key reach the
        // delegate, with the key as actionIdentifier.
        QVERIFY(server_.invokeAction(id, actionKey));

        QTRY_COMPARE_WITH_TIMEOUT(delegate_.responses.size(), 1, 15000);
        const NotificationResponse& response = delegate_.responses.first();
        QCOMPARE(response.actionIdentifier, actionKey);
        QCOMPARE(response.request.identifier, QStringLiteral("d"));
        QCOMPARE(response.request.content.userInfo.value(QStringLiteral("messageID")).toString(),
                 QStringLiteral("d"));
    }

    void ignoresOtherApplicationsAndClosedNotifications() {
        QSignalSpy delivered(&NotificationCenter::current(), &NotificationCenter::delivered);
        NotificationCenter::current().add(makeRequest(QStringLiteral("e"), QStringLiteral("1")));
        NotificationCenter::current().add(makeRequest(QStringLiteral("f"), QStringLiteral("2")));
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 2, 30000);
        // Of the two, the first is closed and the second stays open. Actions then arrive for the
        // closed one, for an id 1000 above ours, and last for the open one.
        const uint closed = delivered.at(0).at(1).toUInt();
        const uint open = delivered.at(1).at(1).toUInt();

        QVERIFY(server_.close(closed));
        QVERIFY(server_.invokeAction(closed, QStringLiteral("default")));
        QVERIFY(server_.invokeAction(open + 1000, QStringLiteral("default"))); // not one of ours
        QVERIFY(server_.invokeAction(open, QStringLiteral("default")));

        // Signals arrive in order: once the last one is handled, the others have been too.
        QTRY_COMPARE_WITH_TIMEOUT(delegate_.responses.size(), 1, 15000);
        QCOMPARE(delegate_.responses.first().request.identifier, QStringLiteral("f"));
    }

    void activationFromAnotherClientIsIgnored() {
        QSignalSpy delivered(&NotificationCenter::current(), &NotificationCenter::delivered);
        NotificationCenter::current().add(makeRequest(QStringLiteral("g"), QStringLiteral("1")));
        QVERIFY(delivered.wait(30000));
        const uint id = delivered.first().at(1).toUInt();

        // A second connection that does not own the service name forges the signal.
        QDBusConnection forger =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
        // A connection under its own name is a second client on the bus with its own unique name,
        // apart from the one the center listens on.
        QVERIFY(forger.isConnected());
        QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        // The forged signal carries the same id and the same key as a genuine click.
        forged << id << QStringLiteral("default");
        QVERIFY(forger.send(forged));
        // Once the bus has answered this, it has routed the forged signal ahead of what follows.
        const QDBusMessage ping = forger.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
        // The genuine server then invokes a different key, so the single recorded response must
        // carry second, showing that the forged default was dropped.
        QVERIFY(server_.invokeAction(id, QStringLiteral("second")));

        QTRY_COMPARE_WITH_TIMEOUT(delegate_.responses.size(), 1, 15000);
        QCOMPARE(delegate_.responses.first().actionIdentifier, QStringLiteral("second"));
        QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
    }

    // With the service running, the status is authorized without waiting, and a request is granted
    // with no reason.
    void authorizationFollowsTheService() {
        QCOMPARE(authorizationStatus(longBound, ServiceWait::none),
                 NotificationAuthorizationStatus::authorized);
        std::optional<bool> granted;
        std::optional<QString> reason;
        QVERIFY(requestAuthorizationAndWait(&granted, &reason));
        QCOMPARE(*granted, true);
        QCOMPARE(reason, std::nullopt);
    }

    void withoutTheServiceNothingBlocksAndPostingFails() {
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        // Answered by the bus, not by the bound.
        QCOMPARE(authorizationStatus(longBound, ServiceWait::none), NotificationAuthorizationStatus::denied);

        std::optional<bool> granted;
        std::optional<QString> reason;
        QVERIFY(requestAuthorizationAndWait(&granted, &reason));
        // The request is refused with a reason naming the missing service, and posting completes
        // with a non-empty error.
        QCOMPARE(*granted, false);
        QVERIFY(reason.has_value());
        QVERIFY(reason->startsWith(QStringLiteral("The desktop's notification service is not available: ")));

        std::optional<QString> error;
        QVERIFY(addAndWait(makeRequest(QStringLiteral("h"), QStringLiteral("1")), &error));
        QVERIFY(error.has_value());
        QVERIFY(!error->isEmpty());
    }

    void authorizedWhenTheBusHasTheService_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<ServiceWait>("wait");
        QTest::addColumn<NotificationAuthorizationStatus>("status");
        const auto authorized = NotificationAuthorizationStatus::authorized;
        const auto denied = NotificationAuthorizationStatus::denied;
        // The name counts, not the service's answer.
        QTest::newRow("running, answering nothing") << "unresponsive" << ServiceWait::none << authorized;
        QTest::newRow("not running, started on demand") << "activatable" << ServiceWait::none << authorized;
        QTest::newRow("absent") << "absent" << ServiceWait::none << denied;
        // Coming up after the question: only a check that waits sees it.
        QTest::newRow("coming up late, not waited for") << "late" << ServiceWait::none << denied;
        QTest::newRow("coming up late, waited for") << "late" << ServiceWait::untilTimeout << authorized;
    }

    void authorizedWhenTheBusHasTheService() {
        QFETCH(QString, service);
        QFETCH(ServiceWait, wait);
        QFETCH(NotificationAuthorizationStatus, status);
        const QString serviceFile = test::PrivateSessionBus::serviceDirectory() +
                                    QStringLiteral("/org.freedesktop.Notifications.service");
        // On every way out of the case, early returns from failed checks included, the guard
        // removes the service file and reloads the bus only when there was a file to remove.
        const auto removeServiceFile = qScopeGuard([&serviceFile] {
            if (QFile::remove(serviceFile))
                reloadBusConfiguration();
        });
        if (service == QLatin1String("unresponsive")) {
            // The unresponsive server keeps its name on the bus but answers nothing. Every other
            // row stops the server.
            QVERIFY(server_.setResponsive(false));
        } else {
            QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        }
        if (service == QLatin1String("activatable")) {
            QFile file(serviceFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The service file lets the bus start the test server on demand, pointing it at this
            // private bus through its address.
            file.write("[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" +
                       QFile::encodeName(TestNotificationServer::executablePath()) + " --address " +
                       qgetenv("DBUS_SESSION_BUS_ADDRESS") + "\n");
            file.close();
            QVERIFY(reloadBusConfiguration());
        }
        // The service comes up once the question is out: a check that waits sees it; one that
        // does not has its answer from the bus, long before the bound.
        const auto comeUpLate = [this, wait] { return wait == ServiceWait::none || server_.start(); };
        const auto answer = service == QLatin1String("late")
                                ? authorizationStatus(longBound, wait, comeUpLate)
                                : authorizationStatus(longBound, wait);
        QCOMPARE(answer, status);

        // Asking does not start a service that the bus could start.
        if (service == QLatin1String("activatable"))
            QVERIFY(!nameIsOwned());
    }

    // With no service at all, a check that waits with a 300 ms bound ends denied, and not before
    // the bound has passed.
    void waitForAServiceThatNeverComesEndsAtTheBound() {
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(authorizationStatus(300ms, ServiceWait::untilTimeout),
                 NotificationAuthorizationStatus::denied);
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(elapsed >= 300, qPrintable(QStringLiteral("gave up after %1 ms").arg(elapsed)));
    }

    void restartedServiceForgetsOurNotifications() {
        QSignalSpy delivered(&NotificationCenter::current(), &NotificationCenter::delivered);
        NotificationCenter::current().add(makeRequest(QStringLiteral("old"), QStringLiteral("111111")));
        QVERIFY(delivered.wait(30000));
        // takeFirst empties the spy, so the next wait counts only the new delivery.
        const uint oldId = delivered.takeFirst().at(1).toUInt();

        // The service goes away and another one takes its name, numbering from 1 again: the id
        // of our old notification now names another application's.
        QVERIFY2(server_.stop(), qPrintable(server_.lastError()));
        QVERIFY2(server_.start(), qPrintable(server_.lastError()));
        // The old id is invoked before anything new is posted. Only the center having forgotten
        // what it posted to the earlier service keeps old out of the responses.
        QVERIFY(server_.invokeAction(oldId, QStringLiteral("default")));
        NotificationCenter::current().add(makeRequest(QStringLiteral("new"), QStringLiteral("222222")));
        QVERIFY(delivered.wait(30000));
        QVERIFY(server_.invokeAction(delivered.takeFirst().at(1).toUInt(), QStringLiteral("default")));

        // Signals arrive in order: once ours is handled, the other one has been too.
        QTRY_VERIFY_WITH_TIMEOUT(!delegate_.responses.isEmpty(), 15000);
        QStringList identifiers;
        for (const NotificationResponse& response : std::as_const(delegate_.responses))
            identifiers << response.request.identifier;
        // The single identifier recorded must be new.
        QCOMPARE(identifiers, QStringList{QStringLiteral("new")});
    }

private:
    // Started, made responsive and cleared by init before every case. Some cases stop or restart
    // it.
    TestNotificationServer server_;
    // Installed on the center by init and emptied there, so its responses belong to the current
    // case only.
    RecordingDelegate delegate_;
};

PINLET_TEST_MAIN_WITH_PRIVATE_BUS(NotificationCenterTest)
#include "tst_notificationcenter.moc"
