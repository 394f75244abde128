/*
 * Follows on the session bus whether a StatusNotifierItem watcher with a registered host exists.
 * The constructor watches owner changes of the watcher's name and its host-registered signal, then
 * asks the watcher's property once. Each owner change bumps a generation counter and clears the
 * host flag before asking again, so replies about a replaced owner are dropped. hostRegistered()
 * emits statusNotifierHostAppeared() only when the flag goes from false to true, however many
 * answers and signals report the host.
 */
#include "Platform/SystemTrayMonitor.h"

#include "Platform/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace pinlet {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");

} // namespace

SystemTrayMonitor::SystemTrayMonitor(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus nothing is watched, watcher_ stays null and no host is ever reported.
    if (!bus.isConnected())
        return;
    watcher_ = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                watcherOwnerChanged(oldOwner, newOwner);
            });
    // A watcher may start before its host: it says so when the host registers.
    bus.connect(watcherService, watcherPath, watcherInterface, QStringLiteral("StatusNotifierHostRegistered"),
                this, SLOT(hostRegistered()));
    askWhetherAHostIsRegistered();
}

SystemTrayMonitor::~SystemTrayMonitor() = default;

bool SystemTrayMonitor::isXEmbedTrayAvailable() const {
    // Asked anew on each call; this class keeps no XEmbed state.
    return DesktopSession::x11ScreenSelectionOwned("_NET_SYSTEM_TRAY_S");
}

void SystemTrayMonitor::watcherOwnerChanged(const QString& oldOwner, const QString& newOwner) {
    // Invalidates any Get call still in flight for the previous owner.
    ++ownerGeneration_;
    statusNotifierHost_ = false;
    // An empty new owner means the name was released; the flag stays false until a later owner
    // answers.
    if (newOwner.isEmpty())
        return;
    // A non-empty old owner means a direct handover, with no moment when the name was unowned.
    if (!oldOwner.isEmpty())
        emit statusNotifierWatcherTakenOver();
    askWhetherAHostIsRegistered();
}

void SystemTrayMonitor::askWhetherAHostIsRegistered() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Asking must not start a watcher by bus activation; with no owner the call fails and the
    // error answer is ignored.
    call.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // A reply asked under generation 3 that arrives after an owner change made it 4 is dropped.
    const quint64 generation = ownerGeneration_;
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* answered) {
                // Deferred because the watcher is still emitting finished.
                answered->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *answered;
                if (generation == ownerGeneration_ && !reply.isError() && reply.value().variant().toBool())
                    hostRegistered();
            });
}

void SystemTrayMonitor::hostRegistered() {
    if (statusNotifierHost_)
        return;
    statusNotifierHost_ = true;
    emit statusNotifierHostAppeared();
}

} // namespace pinlet
