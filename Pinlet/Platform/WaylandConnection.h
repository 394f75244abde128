#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
struct wl_display;

namespace pinlet {

// A connection of Pinlet's own to the Wayland compositor, beside the one Qt's platform plugin may
// hold, served by the main thread's event loop: what the compositor sends is read and dispatched
// as it arrives, and what Pinlet asks is sent without waiting for the compositor to read it (what
// its socket does not take yet goes out once it does).
//
// Wayland's listeners run inside the dispatch, where the connection must stay as it is; whatever
// follows from them (closing, more requests) belongs in a slot of dispatched().
//
// Main thread only.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    explicit WaylandConnection(QObject* parent = nullptr);
    ~WaylandConnection() override;
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Connects to the compositor that WAYLAND_DISPLAY names. False, with the reason in `error`,
    // when none answers there.
    bool open(QString* error);
    // Disconnects. Every proxy made on the display must have been destroyed before.
    void close();
    bool isOpen() const { return display_ != nullptr; }
    wl_display* display() const { return display_; }

    // Sends the requests made since the last flush. Call it after making requests outside a
    // slot of dispatched() (after one, the connection flushes by itself).
    void flush();

signals:
    // Events were read and dispatched to their listeners.
    void dispatched();
    // The connection broke: the compositor went away, or one side broke the protocol. Nothing
    // more is read or sent; the owner destroys its proxies and closes.
    void broken(const QString& reason);

private:
    void readEvents();
    void breakWith(const QString& reason);

    wl_display* display_ = nullptr;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
};

} // namespace pinlet
