#include "TestLogs.h"

#include "TemporaryHome.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace pinlet::test {

QString TestLogs::folder() {
    static const QString folder = [] {
        const QString path = outputDirectory() + QStringLiteral("/logs/") +
                             QString::fromLocal8Bit(program_invocation_short_name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }();
    return folder;
}

QString TestLogs::path(const QString& name) {
    static QHash<QString, int> made;
    const int count = ++made[name];
    if (count == 1)
        return folder() + QLatin1Char('/') + name;
    const QFileInfo file(name);
    return folder() + QLatin1Char('/') + file.completeBaseName() + QLatin1Char('-') + QString::number(count) +
           QLatin1Char('.') + file.suffix();
}

void TestLogs::keepStandardError() {
    static bool kept = false;
    if (kept)
        return;
    kept = true;
    // Made before the fork: the child of a threaded process may only make calls that take no lock
    // until it executes the program.
    const std::string log = path(QStringLiteral("test.log")).toStdString();
    char tee[] = "/usr/bin/tee";
    char* const arguments[] = {tee, const_cast<char*>(log.c_str()), nullptr};
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        // tee reads the pipe and writes to the file and to the standard error it had.
        ::dup2(channel[0], STDIN_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::close_range(STDERR_FILENO + 1, UINT_MAX, 0);
        ::execv(arguments[0], arguments);
        ::_exit(127);
    }
    ::close(channel[0]);
    if (child > 0)
        ::dup2(channel[1], STDERR_FILENO);
    ::close(channel[1]);
    QLoggingCategory::setFilterRules(QStringLiteral("pinlet.*.info=true"));
}

} // namespace pinlet::test
