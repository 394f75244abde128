// A StatusNotifierItem watcher of our own for tests, standing in for the tray of a desktop that
// speaks StatusNotifierItem: owns org.kde.StatusNotifierWatcher on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, says that a host (a tray that shows the items) is registered, and
// prints one line on standard output for each item that registers:
//
//   ready                      once it owns the name
//   registered <service>       for each RegisterStatusNotifierItem call
//   unregistered <service>     when the connection of a registered item goes away
//   replaced                   when another watcher takes the name over; it then exits
//
// With --replace it takes the name over from the watcher that owns it, as a tray that restarts
// before its predecessor has ended may; without, it fails when the name is taken. Exits when its
// parent process dies.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(const QDBusConnection& connection)
        : connection_(connection),
          owners_(new QDBusServiceWatcher(QString(), connection, QDBusServiceWatcher::WatchForUnregistration,
                                          this)) {
        connect(owners_, &QDBusServiceWatcher::serviceUnregistered, this, &Watcher::ownerGone);
    }

    QStringList items;

    // The item names itself by its bus name, or by an object path on the caller's connection.
    void registerItem(const QString& serviceOrPath, const QDBusMessage& message) {
        const QString service =
            serviceOrPath.startsWith(QLatin1Char('/')) ? message.service() + serviceOrPath : serviceOrPath;
        const QString owner = serviceOrPath.startsWith(QLatin1Char('/')) ? message.service() : serviceOrPath;
        if (!items.contains(service))
            items.append(service);
        owners_->addWatchedService(owner);
        say(QStringLiteral("registered ") + service);
        emit itemRegistered(service);
    }

signals:
    void itemRegistered(const QString& service);
    void itemUnregistered(const QString& service);

private:
    void ownerGone(const QString& owner) {
        for (auto it = items.begin(); it != items.end();) {
            if (*it == owner || it->startsWith(owner + QLatin1Char('/'))) {
                say(QStringLiteral("unregistered ") + *it);
                emit itemUnregistered(*it);
                it = items.erase(it);
            } else {
                ++it;
            }
        }
        owners_->removeWatchedService(owner);
    }

    QDBusConnection connection_;
    QDBusServiceWatcher* owners_;
};

class WatcherAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit WatcherAdaptor(Watcher* watcher) : QDBusAbstractAdaptor(watcher), watcher_(watcher) {
        connect(watcher, &Watcher::itemRegistered, this, &WatcherAdaptor::StatusNotifierItemRegistered);
        connect(watcher, &Watcher::itemUnregistered, this, &WatcherAdaptor::StatusNotifierItemUnregistered);
    }

    QStringList registeredItems() const { return watcher_->items; }
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        watcher_->registerItem(service, message);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    Watcher* watcher_;
};

} // namespace

int main(int argc, char* argv[]) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    Watcher watcher(bus);
    new WatcherAdaptor(&watcher);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher)) {
        std::fprintf(stderr, "could not register /StatusNotifierWatcher\n");
        return 1;
    }
    const QString name = QStringLiteral("org.kde.StatusNotifierWatcher");
    const bool replace = app.arguments().contains(QStringLiteral("--replace"));
    const auto owned =
        bus.interface()->registerService(name,
                                         replace ? QDBusConnectionInterface::ReplaceExistingService
                                                 : QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::AllowReplacement);
    if (!owned.isValid() || owned.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "could not own %s: %s\n", qPrintable(name), qPrintable(owned.error().message()));
        return 1;
    }
    QDBusServiceWatcher owner(name, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&owner, &QDBusServiceWatcher::serviceOwnerChanged,
                     [&bus](const QString&, const QString&, const QString& newOwner) {
                         if (newOwner == bus.baseService())
                             return;
                         say(QStringLiteral("replaced"));
                         QCoreApplication::quit();
                     });
    say(QStringLiteral("ready"));
    return app.exec();
}

#include "pinlet-test-sni-watcher.moc"
