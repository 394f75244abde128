#pragma once

#include <QString>

#include <sys/types.h>

struct xcb_connection_t;

namespace pinlet::test {

// An X11 desktop of the test's own, for the life of the object: an Xvfb server on a display
// number it finds free, and on request a window manager (openbox) and a compositing manager
// (xcompmgr). Usable before the QApplication exists, so that the application connects to it:
// start() points DISPLAY at the server. Each program is ended with the object, and also when the
// test process dies.
class X11Desktop {
public:
    X11Desktop() = default;
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // Starts the server and waits (up to 60 s) until it accepts connections. False, with the
    // reason in `error`, when Xvfb is not installed or no display could be started.
    bool start(QString* error = nullptr);
    // Starts openbox and waits (up to 60 s) until it manages the screen.
    bool startWindowManager(QString* error = nullptr);
    // Starts xcompmgr and waits until it owns the screen's compositing selection; stopping waits
    // until the selection is free again.
    bool startCompositor(QString* error = nullptr);
    void stopCompositor();

    // ":1" and so on; empty before start().
    QString display() const { return display_; }
    // Whether a client owns the screen's selection `name` ("WM_S0", "_NET_WM_CM_S0").
    bool selectionOwned(const char* name) const;

private:
    // Starts the program on this desktop's display; `keepOpen` is a descriptor the program
    // inherits, all others are closed.
    pid_t launch(const QString& program, const QStringList& arguments, int keepOpen = -1) const;
    bool waitForSelection(const char* name, bool owned) const;
    bool waitUntilManaging() const;
    static void end(pid_t& pid);

    QString display_;
    // The desktop's own connection, for asking who owns a selection.
    xcb_connection_t* connection_ = nullptr;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    pid_t compositor_ = -1;
};

} // namespace pinlet::test
