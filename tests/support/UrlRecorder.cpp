/*
 * Puts a shell script named xdg-open in a temporary folder at the front of PATH; each run appends
 * its process id, open-file limit and address to three files there, which the read methods split
 * into lines and parse.
 */
#include "UrlRecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace pinlet::test {

UrlRecorder::UrlRecorder(int exitStatus) : oldPath_(qgetenv("PATH")) {
    const QByteArray dir = QFile::encodeName(dir_.path());
    QFile opener(dir_.filePath(QStringLiteral("xdg-open")));
    if (opener.open(QIODevice::WriteOnly)) {
        // In this order, so that an address once recorded has its process and limit recorded too.
        QByteArray script = "#!/bin/sh\n"
                            "echo $$ >> @/pids\n"
                            "ulimit -n >> @/limits\n"
                            "printf '%s\\n' \"$1\" >> @/urls\n"
                            "exit STATUS\n";
        // Every '@' becomes the quoted folder, so a folder /tmp/x gives >> '/tmp/x'/urls, and
        // STATUS becomes the exit code, so 3 gives exit 3.
        script.replace('@', "'" + dir + "'").replace("STATUS", QByteArray::number(exitStatus));
        opener.write(script);
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // PATH is searched first to last, so this folder wins over the installed opener; the
    // destructor puts the saved value back.
    qputenv("PATH", dir + ':' + oldPath_);
}

UrlRecorder::~UrlRecorder() {
    qputenv("PATH", oldPath_);
}

QList<QByteArray> UrlRecorder::lines(const char* file) const {
    QFile recorded(dir_.filePath(QString::fromLatin1(file)));
    // Before the first opener run the file does not exist, which reads as nothing recorded.
    if (!recorded.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = recorded.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

QList<QUrl> UrlRecorder::urls() const {
    QList<QUrl> urls;
    for (const QByteArray& line : lines("urls")) {
        const QString address = QString::fromUtf8(line);
        // "/home/a.txt" becomes a file URL; anything else is parsed as an address as given.
        urls << (address.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(address) : QUrl(address));
    }
    return urls;
}

QList<qint64> UrlRecorder::openFileLimits() const {
    QList<qint64> limits;
    for (const QByteArray& line : lines("limits"))
        limits << line.toLongLong();
    return limits;
}

void UrlRecorder::clear() {
    for (const char* file : {"pids", "limits", "urls"})
        QFile::remove(dir_.filePath(QString::fromLatin1(file)));
}

bool UrlRecorder::waitForOpenersToEnd(int timeoutMilliseconds) const {
    // Only openers recorded at the moment of the call are waited for.
    const QList<QByteArray> pids = lines("pids");
    // A process that has ended stays in /proc until its parent collects it.
    return QTest::qWaitFor(
        [&] {
            for (const QByteArray& pid : pids)
                if (QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)))
                    return false;
            return true;
        },
        timeoutMilliseconds);
}

} // namespace pinlet::test
