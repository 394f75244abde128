/*
 * Answers X11 questions through Qt's own xcb connection: which screen DISPLAY names, whether a
 * selection on that screen has an owner, and which virtual desktop the user and a window are on.
 * The helpers intern atoms only when they already exist and read single CARDINAL properties, and
 * moveToCurrentDesktop combines them into a _NET_WM_DESKTOP request sent to the root window. Each
 * public method does nothing, or returns false or null, when Qt is not on X11.
 */
#include "Platform/DesktopSession.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace pinlet {

namespace {

// xcb replies are allocated with malloc and must be released with free, which this pointer does on
// every return path.
template <typename Reply> using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// The screen that DISPLAY names, the one Qt opens its windows on.
int screenNumber() {
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb parse DISPLAY; when that fails the first screen is assumed.
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        screen = 0;
    std::free(host);
    return screen;
}

xcb_atom_t internedAtom(xcb_connection_t* connection, const QByteArray& name) {
    // only_if_exists is 1, so a name no client has interned yields XCB_ATOM_NONE instead of a new
    // atom; for a selection that means nobody can own it.
    const ReplyPointer<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The one CARDINAL value of a window's property, as the window manager keeps it.
std::optional<uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window, const QByteArray& name) {
    const xcb_atom_t property = internedAtom(connection, name);
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    const ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &std::free);
    // One 32-bit unit is read from offset 0; a property that is missing, of another type or
    // format, or shorter than four bytes gives no value.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

xcb_window_t rootWindow(xcb_connection_t* connection) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the DISPLAY screen, stopping at the last one when the number is higher than the
    // count of screens the server has.
    for (int skip = screenNumber(); skip > 0 && screens.rem > 1; --skip)
        xcb_screen_next(&screens);
    return screens.data ? screens.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

bool DesktopSession::isWayland() {
    // startsWith also matches Qt's Wayland platform variants, such as wayland-egl.
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

xcb_connection_t* DesktopSession::x11Connection() {
    auto* application = qGuiApp;
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool DesktopSession::x11ScreenSelectionOwned(const QByteArray& prefix) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    // For example, prefix "_NET_WM_CM_S" on screen 0 asks about "_NET_WM_CM_S0".
    const xcb_atom_t selection = internedAtom(connection, prefix + QByteArray::number(screenNumber()));
    if (selection == XCB_ATOM_NONE)
        return false;
    const ReplyPointer<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

void DesktopSession::moveToCurrentDesktop(QWindow* window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window)
        return;
    const xcb_window_t root = rootWindow(connection);
    const auto id = static_cast<xcb_window_t>(window->winId());
    const std::optional<uint32_t> current = cardinal(connection, root, "_NET_CURRENT_DESKTOP");
    const std::optional<uint32_t> on = cardinal(connection, id, "_NET_WM_DESKTOP");
    // EWMH's value for a window shown on every desktop.
    constexpr uint32_t everyDesktop = 0xFFFFFFFF;
    if (!current || !on || *on == *current || *on == everyDesktop)
        return;
    // A client asks the window manager by a message to the root window; setting the property
    // itself is only for windows not yet mapped. Source 1: an application asks.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = internedAtom(connection, "_NET_WM_DESKTOP");
    message.data.data32[0] = *current;
    message.data.data32[1] = 1;
    // Both substructure masks are what EWMH asks of such a message, so that the window manager,
    // which selects redirection on the root, receives it.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // Flushed now, since nothing else here makes xcb send the buffered request.
    xcb_flush(connection);
}

} // namespace pinlet
