#include "Platform/Compositor.h"

#include <QByteArray>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace pinlet {

namespace {

// The screen number of the display name ("host:display.screen"); 0 when it names none.
int defaultScreenNumber() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok ? screen : 0;
}

bool x11SelectionOwned(xcb_connection_t* connection, const QByteArray& selection) {
    const auto atomCookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(selection.size()), selection.constData());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

bool Compositor::isRunning() {
    auto* application = qGuiApp;
    if (!application)
        return true;
    if (auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        if (!connection)
            return false;
        return x11SelectionOwned(connection, "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber()));
    }
    return true;
}

} // namespace pinlet
