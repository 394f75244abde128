#pragma once

#include <QObject>

class QDBusServiceWatcher;

namespace pinlet {

// Tells whether the desktop runs a system tray, and when one starts, without asking Qt: Qt 6.4
// decides once per process, the first time a tray icon is made or its availability asked, whether
// a StatusNotifierItem tray exists, and keeps that answer; asked before the desktop's tray has
// started, it never shows the icon there. Two kinds of tray count:
//
// - a StatusNotifierItem host: org.kde.StatusNotifierWatcher owned on the session bus and saying
//   that a host (the tray that shows the items) is registered; followed through the bus;
// - on X11, an XEmbed tray: the owner of the screen's _NET_SYSTEM_TRAY_S<n> selection, asked for
//   when wanted (an X11 tray says when it starts only to windows that listen on the root window).
class SystemTrayMonitor : public QObject {
    Q_OBJECT
public:
    explicit SystemTrayMonitor(QObject* parent = nullptr);
    ~SystemTrayMonitor() override;

    bool isStatusNotifierHostAvailable() const { return statusNotifierHost_; }
    // Asks the X server now.
    bool isXEmbedTrayAvailable() const;
    bool isTrayAvailable() const { return isStatusNotifierHostAvailable() || isXEmbedTrayAvailable(); }

signals:
    // A StatusNotifierItem watcher with a host has appeared: the first one, or a new one after the
    // previous owner of the name went away or handed it over.
    void statusNotifierHostAppeared();
    // A new watcher took the name straight from the one that owned it. Qt registers its icons again
    // with a watcher that starts while nobody owns the name, not with this one.
    void statusNotifierWatcherTakenOver();

private slots:
    void hostRegistered();

private:
    void watcherOwnerChanged(const QString& oldOwner, const QString& newOwner);
    void askWhetherAHostIsRegistered();

    QDBusServiceWatcher* watcher_ = nullptr;
    bool statusNotifierHost_ = false;
    // Answers about an owner of the watcher's name that has since been replaced are dropped.
    quint64 ownerGeneration_ = 0;
};

} // namespace pinlet
