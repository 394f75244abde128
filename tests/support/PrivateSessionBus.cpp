/*
 * Runs a private session dbus-daemon for tests. start() writes a bus configuration into a fresh
 * temporary folder, forks and execs the daemon, and reads the address it prints through a pipe. It
 * then exports that address and the service folder in the environment. stop() terminates and reaps
 * the daemon and removes the folder; the destructor calls it.
 */
#include "PrivateSessionBus.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pinlet::test {

namespace {

constexpr int startTimeoutMilliseconds = 30000;

// The bus listens on a socket in socketDir, and its policy allows any name to be owned, any
// destination and eavesdropping.
QByteArray configuration(const QString& socketDir, const QString& serviceDir) {
    // No <standard_session_servicedirs/>: only what a test puts into its own folder can be
    // started on demand.
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:dir=") +
           socketDir.toUtf8() +
           QByteArrayLiteral("</listen>\n"
                             "  <servicedir>") +
           serviceDir.toUtf8() +
           QByteArrayLiteral("</servicedir>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n");
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

} // namespace

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus() {
    stop();
}

bool PrivateSessionBus::startOrReport() {
    QString error;
    if (start(&error))
        return true;
    std::fprintf(stderr, "Could not start a private D-Bus bus: %s\n", qPrintable(error));
    return false;
}

bool PrivateSessionBus::start(QString* error) {
    if (isRunning())
        return true;
    // QTemporaryDir fills in the X's; the folder and its contents go away when dir_ is reset in
    // stop().
    dir_ = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/pinlet-bus-XXXXXX"));
    if (!dir_->isValid()) {
        setError(error, QStringLiteral("Could not create a folder for the bus: ") + dir_->errorString());
        return false;
    }
    const QString serviceDir = dir_->filePath(QStringLiteral("services"));
    if (!QDir().mkpath(serviceDir)) {
        setError(error, QStringLiteral("Could not create the bus's service folder"));
        return false;
    }
    const QString configPath = dir_->filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration(dir_->path(), serviceDir)) < 0) {
        setError(error, QStringLiteral("Could not write the bus configuration"));
        return false;
    }
    config.close();

    int fds[2];
    if (pipe(fds) != 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray configArgument = "--config-file=" + QFile::encodeName(configPath);
    // The daemon writes its address to this descriptor number, which the child inherits through
    // exec because pipe() does not set close-on-exec.
    const QByteArray addressArgument = "--print-address=" + QByteArray::number(fds[1]);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)));
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // A test that crashes must not leave its daemon behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, the death signal would never arrive, so the child
        // quits instead.
        if (getppid() != parent)
            _exit(1);
        close(fds[0]);
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, STDIN_FILENO);
            // Standard error is left alone, so the daemon's complaints reach the test's output.
            dup2(devNull, STDOUT_FILENO);
        }
        execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nosyslog", configArgument.constData(),
               addressArgument.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Closing the write end here means read() sees end-of-file if the daemon exits without
    // printing.
    close(fds[1]);
    pid_ = pid;

    QByteArray line;
    bool complete = false;
    while (!complete) {
        pollfd readable{fds[0], POLLIN, 0};
        // The 30 s limit applies to each wait, not to the whole loop.
        const int ready = poll(&readable, 1, startTimeoutMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t count = read(fds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        line.append(buffer, count);
        complete = line.contains('\n');
    }
    close(fds[0]);
    if (!complete) {
        setError(error, QStringLiteral("dbus-daemon did not report its address"));
        // Kills the daemon and removes the folder, leaving the object as if never started.
        stop();
        return false;
    }
    address_ = QString::fromUtf8(line.left(line.indexOf('\n')).trimmed());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    qputenv(serviceDirectoryVariable, QFile::encodeName(serviceDir));
    return true;
}

void PrivateSessionBus::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the daemon so it does not linger as a zombie; retries when a signal interrupts the
        // wait.
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    address_.clear();
    dir_.reset();
}

// Read from the environment, so it is empty in a process where start() has not exported it and
// nothing was inherited.
QString PrivateSessionBus::serviceDirectory() {
    return QFile::decodeName(qgetenv(serviceDirectoryVariable));
}

} // namespace pinlet::test
