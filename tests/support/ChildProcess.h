#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace pinlet::test {

// A program a test runs beside it without an event loop, so that it can be started before the
// QApplication exists: a display server, a window manager, a tray. It is ended with the object,
// and also when the test process dies, however that happens.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (a path) with `arguments` and no other environment than `environment`. Its
    // standard output and error go to the file `outputPath`; of this process's descriptors it
    // inherits only `keepOpen`. A program this object still runs is ended first. False when no
    // process could be made.
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& outputPath = QStringLiteral("/dev/null"), int keepOpen = -1);
    // Started and not exited yet.
    bool isRunning();
    // Asks it to terminate and waits until it has.
    void end();

private:
    pid_t pid_ = -1;
};

} // namespace pinlet::test
