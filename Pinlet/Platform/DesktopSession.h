#pragma once

#include <QByteArray>

class QWindow;
struct xcb_connection_t;

namespace pinlet {

// What kind of desktop session Pinlet runs in, and the little it asks of an X11 session beyond
// what Qt does: who owns a selection of the screen, and putting a window on the virtual desktop
// the user is on. Main thread only.
class DesktopSession {
public:
    // Whether windows are shown by a Wayland compositor (Qt's Wayland platform). Such a client
    // cannot place its windows, learns nothing of where the compositor shows them, and may only
    // ask for one to be activated, which the compositor is free to refuse.
    static bool isWayland();

    // The connection of Qt's X11 platform; null on any other platform.
    static xcb_connection_t* x11Connection();
    // Whether a client owns the selection `prefix` followed by the number of the screen that Qt
    // opened ("_NET_WM_CM_S" for its compositing manager, "_NET_SYSTEM_TRAY_S" for its XEmbed tray).
    // False without X11.
    static bool x11ScreenSelectionOwned(const QByteArray& prefix);

    // Asks the window manager to put `window` on the virtual desktop shown now, when the window
    // is on another one (EWMH's _NET_WM_DESKTOP). Nothing without X11, for a window that is on
    // every desktop, or when the window manager has no virtual desktops.
    static void moveToCurrentDesktop(QWindow* window);
};

} // namespace pinlet
