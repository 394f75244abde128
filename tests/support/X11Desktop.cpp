#include "X11Desktop.h"

#include <QStandardPaths>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace pinlet::test {

namespace {

constexpr auto pollInterval = std::chrono::milliseconds(20);
constexpr int waitSteps = 30'000 / 20;

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

X11Desktop::~X11Desktop() {
    end(compositor_);
    end(windowManager_);
    end(server_);
}

void X11Desktop::end(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

pid_t X11Desktop::launch(const QString& program, const QStringList& arguments) const {
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    const std::string displayVariable = display_.toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The program goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (!displayVariable.empty())
            ::setenv("DISPLAY", displayVariable.c_str(), 1);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool X11Desktop::start(QString* error) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        setError(error, QStringLiteral("Xvfb is not installed"));
        return false;
    }
    for (int number = 110; number < 210; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (exists("/tmp/.X" + std::to_string(number) + "-lock") || exists(socket))
            continue;
        const QString name = QStringLiteral(":%1").arg(number);
        server_ =
            launch(xvfb, {name, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (server_ < 0)
            break;
        // Up once it accepts a connection; a server that lost the race for this number exits,
        // and the next number is tried.
        for (int step = 0; step < waitSteps; ++step) {
            if (exists(socket)) {
                xcb_connection_t* connection = xcb_connect(name.toLatin1().constData(), nullptr);
                const bool connected = !xcb_connection_has_error(connection);
                xcb_disconnect(connection);
                if (connected) {
                    display_ = name;
                    ::setenv("DISPLAY", display_.toLatin1().constData(), 1);
                    return true;
                }
            }
            int status = 0;
            if (::waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                break;
            }
            std::this_thread::sleep_for(pollInterval);
        }
        end(server_);
    }
    setError(error, QStringLiteral("no X display could be started"));
    return false;
}

bool X11Desktop::selectionOwned(const char* name) const {
    if (display_.isEmpty())
        return false;
    xcb_connection_t* connection = xcb_connect(display_.toLatin1().constData(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        const std::string selection(name);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 0, static_cast<uint16_t>(selection.size()), selection.c_str()),
                nullptr),
            &std::free);
        if (atom) {
            const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                              nullptr),
                &std::free);
            owned = owner && owner->owner != XCB_WINDOW_NONE;
        }
    }
    xcb_disconnect(connection);
    return owned;
}

bool X11Desktop::waitForSelection(const char* name, bool owned) const {
    for (int step = 0; step < waitSteps; ++step) {
        if (selectionOwned(name) == owned)
            return true;
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

bool X11Desktop::startWindowManager(QString* error) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        setError(error, QStringLiteral("openbox is not installed"));
        return false;
    }
    windowManager_ = launch(openbox, {});
    if (windowManager_ < 0 || !waitForSelection("WM_S0", true)) {
        setError(error, QStringLiteral("openbox did not take over the screen"));
        return false;
    }
    return true;
}

bool X11Desktop::startCompositor(QString* error) {
    const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
    if (xcompmgr.isEmpty()) {
        setError(error, QStringLiteral("xcompmgr is not installed"));
        return false;
    }
    compositor_ = launch(xcompmgr, {});
    if (compositor_ < 0 || !waitForSelection("_NET_WM_CM_S0", true)) {
        setError(error, QStringLiteral("xcompmgr did not start compositing"));
        return false;
    }
    return true;
}

void X11Desktop::stopCompositor() {
    end(compositor_);
    waitForSelection("_NET_WM_CM_S0", false);
}

} // namespace pinlet::test
