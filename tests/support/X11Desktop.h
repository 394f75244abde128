#pragma once

#include "ChildProcess.h"

#include <QList>
#include <QPoint>
#include <QString>

struct xcb_connection_t;

namespace pinlet::test {

// An X11 desktop of the test's own, for the life of the object: an Xvfb server on a display
// number it finds free, and on request a window manager (openbox), a compositing manager
// (xcompmgr) and a system tray (trayer, docked at the top right, 120 pixels wide and 24 high).
// Usable before the QApplication exists, so that the application connects to it: start() points
// DISPLAY at the server. Programs started elsewhere (the application itself) are given display().
// Each program is ended with the object, and also when the test process dies. What each program
// says, and what the test process writes to standard error, is kept in the test's log folder
// (TestLogs), so that a failed test explains itself.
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
    // Starts trayer and waits until it owns the screen's system tray selection, so that a tray
    // icon made from then on docks in it; stopping waits until the selection is free again.
    bool startTray(QString* error = nullptr);
    void stopTray();

    // The user's pointer, through xdotool: each returns once the server has the events.
    bool movePointer(const QPoint& global) const;
    // Moves the pointer to `global` and clicks the first button there.
    bool click(const QPoint& global) const;
    // The same, twice in quick succession.
    bool doubleClick(const QPoint& global) const;
    // Any other xdotool command ("set_desktop 1", "windowminimize <id>"); true when it succeeded.
    bool xdotool(const QStringList& arguments) const;

    // The 32-bit values of the property `name` of `window` (the root window when 0), as the
    // window manager set them: empty when the property is unset. atom() names an atom's number.
    QList<quint32> property(quint32 window, const char* name) const;
    quint32 atom(const char* name) const;

    // ":1" and so on; empty before start().
    QString display() const { return display_; }
    // Whether a client owns the screen's selection `name` ("WM_S0", "_NET_WM_CM_S0",
    // "_NET_SYSTEM_TRAY_S0").
    bool selectionOwned(const char* name) const;

private:
    // Starts the program on this desktop's display, its output going to a log named after it;
    // `keepOpen` is a descriptor the program inherits, all others are closed.
    bool launch(ChildProcess& process, const QString& program, const QStringList& arguments,
                int keepOpen = -1) const;
    // Starts the program `name` from PATH and waits (up to 60 s) until it owns `selection`.
    bool startSelectionOwner(ChildProcess& process, const QString& name, const QStringList& arguments,
                             const char* selection, QString* error);
    void stopSelectionOwner(ChildProcess& process, const char* selection);
    bool waitForSelection(const char* name, bool owned) const;
    bool waitUntilManaging() const;

    QString display_;
    // The desktop's own connection, for asking who owns a selection.
    xcb_connection_t* connection_ = nullptr;
    ChildProcess server_;
    ChildProcess windowManager_;
    ChildProcess compositor_;
    ChildProcess tray_;
};

} // namespace pinlet::test
