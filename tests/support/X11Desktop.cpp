/*
 * Runs a private X server for a test and the helper programs that live on it. start() launches
 * Xvfb, reads the display number it reports through a pipe, opens this object's own xcb connection
 * and points DISPLAY at it; the methods that query the server rely on that connection. The window
 * manager, compositor and tray all go through startSelectionOwner(), which launches the program
 * with launch() and polls selectionOwned() until the named selection has an owner. Stopping one
 * ends the process and polls until the selection is free. Pointer actions run xdotool on the same
 * display.
 */
#include "X11Desktop.h"

#include "TestLogs.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace pinlet::test {

namespace {

// Each wait polls every 20 ms for 60'000 / 20 = 3000 steps, so about 60 s plus the time each query
// takes.
constexpr auto pollInterval = std::chrono::milliseconds(20);
constexpr int waitSteps = 60'000 / 20;

// Callers may pass a null `error` when they do not need the reason.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

// Ends the display's clients first, then closes this object's connection, and ends the server
// last.
X11Desktop::~X11Desktop() {
    tray_.end();
    compositor_.end();
    windowManager_.end();
    if (connection_)
        xcb_disconnect(connection_);
    server_.end();
}

// DISPLAY is only overridden once display_ is known, so Xvfb itself inherits the environment
// unchanged. The log is named after the file name, e.g. "/usr/bin/Xvfb" gives "Xvfb.log".
bool X11Desktop::launch(ChildProcess& process, const QString& program, const QStringList& arguments,
                        int keepOpen) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display_.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display_);
    return process.start(program, arguments, environment,
                         TestLogs::path(QFileInfo(program).fileName() + QStringLiteral(".log")), keepOpen);
}

bool X11Desktop::start(QString* error) {
    TestLogs::keepStandardError();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        setError(error, QStringLiteral("Xvfb is not installed"));
        return false;
    }
    // The server picks a free display number itself and writes it down once it accepts
    // connections, so that tests starting servers at the same time never meet on one. It never
    // resets when its last client leaves: a reset reloads keymaps and fonts, and a client
    // arriving meanwhile (a window manager starting) is turned away.
    int channel[2];
    // The write end goes to Xvfb both as the -displayfd argument and as the one descriptor it
    // inherits.
    if (::pipe(channel) != 0) {
        setError(error, QStringLiteral("no pipe for the display number"));
        return false;
    }
    const bool launched =
        launch(server_, xvfb,
               {QStringLiteral("-displayfd"), QString::number(channel[1]), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset")},
               channel[1]);
    ::close(channel[1]);
    // With the parent's write end closed, read() returns 0 once Xvfb exits or closes the pipe,
    // which ends the loop instead of waiting for the deadline.
    std::string number;
    pollfd readable{channel[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Collects bytes until a newline, since the number may arrive in pieces. A poll timeout or
    // error, a closed pipe, or a failed launch leaves `number` incomplete.
    while (launched && number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[16];
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    // toInt() only checks the text. For example, "1\n" trims to "1" and passes, while an empty
    // read fails and the server is ended.
    const QString digits = QString::fromStdString(number).trimmed();
    bool ok = false;
    digits.toInt(&ok);
    if (!ok) {
        server_.end();
        setError(error, QStringLiteral("Xvfb did not start"));
        return false;
    }
    // For example ":1", which is used for this connection, for DISPLAY and for every launched
    // helper.
    display_ = QLatin1Char(':') + digits;
    connection_ = xcb_connect(display_.toLatin1().constData(), nullptr);
    // xcb_connect() returns an object even on failure, so the error is checked separately.
    // connection_ stays set, and the destructor disconnects it.
    if (xcb_connection_has_error(connection_)) {
        server_.end();
        setError(error, QStringLiteral("Xvfb does not accept connections"));
        return false;
    }
    ::setenv("DISPLAY", display_.toLatin1().constData(), 1);
    return true;
}

// xcb replies are malloc'd and freed with std::free. A failed request yields no reply and counts
// as not owned.
bool X11Desktop::selectionOwned(const char* name) const {
    const xcb_atom_t selection = atom(name);
    if (selection == XCB_ATOM_NONE)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// With only_if_exists 0 the server creates the atom if needed. XCB_ATOM_NONE is returned when
// there is no usable connection or no reply.
quint32 X11Desktop::atom(const char* name) const {
    if (!connection_ || xcb_connection_has_error(connection_))
        return XCB_ATOM_NONE;
    const std::string text(name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(text.size()), text.c_str()),
            nullptr),
        &std::free);
    return reply ? reply->atom : quint32(XCB_ATOM_NONE);
}

QList<quint32> X11Desktop::property(quint32 window, const char* name) const {
    const xcb_atom_t property = atom(name);
    if (property == XCB_ATOM_NONE)
        return {};
    // Window 0 stands for the first screen's root window.
    if (window == 0)
        window = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // The length is counted in 32-bit units, so at most 4096 values are read.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr),
        &std::free);
    // An unset property comes back with format 0, which gives an empty list, as do 8- and 16-bit
    // properties.
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes here, so it is divided by 4 to give the number of 32-bit
    // values.
    return QList<quint32>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// Returns true as soon as ownership matches `owned`, or false after the roughly 60 s budget.
bool X11Desktop::waitForSelection(const char* name, bool owned) const {
    for (int step = 0; step < waitSteps; ++step) {
        if (selectionOwned(name) == owned)
            return true;
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

bool X11Desktop::startSelectionOwner(ChildProcess& process, const QString& name, const QStringList& arguments,
                                     const char* selection, QString* error) {
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        setError(error, name + QStringLiteral(" is not installed"));
        return false;
    }
    // On any failure the process is ended, so no half-started helper outlives the call.
    if (!launch(process, program, arguments) || !waitForSelection(selection, true)) {
        process.end();
        setError(error, name + QStringLiteral(" did not take the selection ") + QLatin1String(selection));
        return false;
    }
    return true;
}

// The result of the wait is ignored; stopping always returns after at most about 60 s.
void X11Desktop::stopSelectionOwner(ChildProcess& process, const char* selection) {
    process.end();
    waitForSelection(selection, false);
}

// Owning WM_S0 is checked first, then whether openbox actually manages windows.
bool X11Desktop::startWindowManager(QString* error) {
    if (!startSelectionOwner(windowManager_, QStringLiteral("openbox"), {}, "WM_S0", error))
        return false;
    if (!waitUntilManaging()) {
        setError(error, QStringLiteral("openbox did not take over the screen"));
        return false;
    }
    return true;
}

// Owning the selection is only the start of a window manager's start-up: a window mapped right
// then may never be managed, and never shown. A window of our own, mapped (again, every second)
// until the manager lists it among its clients, shows that it handles windows.
bool X11Desktop::waitUntilManaging() const {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // A 1x1 input-output window at the origin, left unmapped until the loop maps it.
    const xcb_window_t probe = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // `sizeof - 1` drops the terminating NUL from the length sent to the server.
    const char clientList[] = "_NET_CLIENT_LIST";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof clientList - 1, clientList),
                              nullptr),
        &std::free);
    bool managed = false;
    // Runs while the atom was interned, the step budget lasts and the probe has not been found.
    // Mapping on every 50th step (step 0, 50, ...) at 20 ms per step repeats the map about once a
    // second.
    for (int step = 0; atom && step < waitSteps && !managed; ++step) {
        if (step % 50 == 0) {
            xcb_map_window(connection_, probe);
            xcb_flush(connection_);
        }
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> clients(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096),
                nullptr),
            &std::free);
        if (clients) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
            // The byte length is divided by 4 (the size of a window id) to count the listed
            // windows.
            const int count = xcb_get_property_value_length(clients.get()) / int(sizeof(xcb_window_t));
            managed = std::find(windows, windows + count, probe) != windows + count;
        }
        if (!managed)
            std::this_thread::sleep_for(pollInterval);
    }
    // The probe is removed whether or not it was managed, and the flush sends the request before
    // returning.
    xcb_destroy_window(connection_, probe);
    xcb_flush(connection_);
    return managed;
}

bool X11Desktop::startCompositor(QString* error) {
    return startSelectionOwner(compositor_, QStringLiteral("xcompmgr"), {}, "_NET_WM_CM_S0", error);
}

void X11Desktop::stopCompositor() {
    stopSelectionOwner(compositor_, "_NET_WM_CM_S0");
}

bool X11Desktop::startTray(QString* error) {
    return startSelectionOwner(tray_, QStringLiteral("trayer"),
                               {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                QStringLiteral("right"), QStringLiteral("--widthtype"),
                                QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                                QStringLiteral("--height"), QStringLiteral("24")},
                               "_NET_SYSTEM_TRAY_S0", error);
}

void X11Desktop::stopTray() {
    stopSelectionOwner(tray_, "_NET_SYSTEM_TRAY_S0");
}

// The program is found through PATH. Unlike launch(), DISPLAY is always set here. A process that
// fails to start or runs past 60 s makes waitForFinished() false.
bool X11Desktop::xdotool(const QStringList& arguments) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool X11Desktop::movePointer(const QPoint& global) const {
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
}

bool X11Desktop::click(const QPoint& global) const {
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool X11Desktop::doubleClick(const QPoint& global) const {
    // Two presses of button 1, 50 ms apart, after the pointer has moved.
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("1")});
}

} // namespace pinlet::test
