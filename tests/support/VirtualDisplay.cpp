/*
 * Starts Xvfb and openbox as forked children and tracks each by process id. start() probes display
 * numbers for a free one and polls for the server's socket; startWindowManager() polls the root
 * window with xprop until openbox manages it. end() and exited() set a process id to -1 once the
 * child is collected, so stop() and the destructor do nothing for a child already gone.
 */
#include "VirtualDisplay.h"

#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pinlet::test {

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Starts `program` with `arguments` (and DISPLAY set to `display`) as a child that dies with us.
pid_t spawn(const QString& program, const QStringList& arguments, const QString& display) {
    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    const std::string displayValue = display.toStdString();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    if (!displayValue.empty())
        ::setenv("DISPLAY", displayValue.c_str(), 1);
    // execv does not search PATH, so the program must be a full path such as findExecutable
    // returns; the list ends with a null pointer, and if execv fails the child exits with 127.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Waits for the child after SIGTERM so it is collected; -1 afterwards makes a second call do
// nothing.
void end(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

bool exited(pid_t& pid) {
    int status = 0;
    // Non-blocking: true only if the child has ended by now, which also collects it.
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
    }
    return false;
}

} // namespace

VirtualDisplay::~VirtualDisplay() {
    stop();
}

bool VirtualDisplay::start(bool exportDisplay, QString* error) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        if (error)
            *error = QStringLiteral("Xvfb is not installed");
        return false;
    }
    // Numbers 90 to 199; one with a lock file or socket in /tmp is taken by another server.
    for (int number = 90; number < 200; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (exists("/tmp/.X" + std::to_string(number) + "-lock") || exists(socket))
            continue;
        const QString name = QStringLiteral(":%1").arg(number);
        server_ = spawn(xvfb, {name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, QString());
        if (server_ < 0)
            break;
        // Up once its socket exists; a server that lost the race for this number exits, and the
        // next number is tried.
        for (int waited = 0; waited < 3000 && server_ > 0; ++waited) {
            if (exists(socket)) {
                display_ = name;
                if (exportDisplay)
                    ::setenv("DISPLAY", qPrintable(name), 1);
                return true;
            }
            // A server that exited leaves server_ at -1, so end() below does nothing and the next
            // number is tried; one still without a socket after about 30 s (3000 polls 10 ms
            // apart) is ended first.
            if (exited(server_))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        end(server_);
    }
    if (error)
        *error = QStringLiteral("no Xvfb display could be started");
    return false;
}

bool VirtualDisplay::startWindowManager(QString* error) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    // Needs a successful start(), since openbox is pointed at display_.
    if (openbox.isEmpty() || display_.isEmpty()) {
        if (error)
            *error =
                openbox.isEmpty() ? QStringLiteral("openbox is not installed") : QStringLiteral("no display");
        return false;
    }
    windowManager_ = spawn(openbox, {}, display_);
    // A window manager that follows the EWMH names its check window on the root window once it
    // manages the screen.
    for (int waited = 0; waited < 300; ++waited) {
        // xprop prints a window id only once the _NET_SUPPORTING_WM_CHECK property is set on the
        // root window; each poll may take up to 10 s, with up to 300 polls 100 ms apart.
        QProcess xprop;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        xprop.setProcessEnvironment(environment);
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        xprop.waitForFinished(10000);
        if (xprop.readAllStandardOutput().contains("window id"))
            return true;
        if (exited(windowManager_))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (error)
        *error = QStringLiteral("openbox did not take the screen");
    return false;
}

void VirtualDisplay::stop() {
    end(windowManager_);
    end(server_);
}

} // namespace pinlet::test
