#include "Platform/DesktopLinks.h"

#include "Platform/OpenFileLimit.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace pinlet {

bool DesktopLinks::openURL(const QUrl& url, FailureHandler failed) {
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // Deleted once the opener has ended, and never before: deleting a QProcess kills its
    // program, so an opener still waiting for its file manager when Pinlet quits is left running.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    // What the opener and its program say goes where Pinlet's own output goes, never into a pipe
    // that closes when Pinlet ends.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setChildProcessModifier([] {
        // A session of its own, so that the terminal's Ctrl-C or hang-up meant for Pinlet does not
        // reach the browser or file manager.
        ::setsid();
        OpenFileLimit::restoreInChild();
    });
    QObject::connect(process, &QProcess::errorOccurred, [process, failed](QProcess::ProcessError error) {
        // A program that ran and then failed ends with finished() as well.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (failed)
            failed();
    });
    QObject::connect(process, &QProcess::finished,
                     [process, failed](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || exitCode != 0) && failed)
                             failed();
                     });
    process->start();
    return true;
}

bool DesktopLinks::openFullDiskAccessSettings(const QString& databasePath, FailureHandler failed) {
    QString folder = QFileInfo(databasePath).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return false;
        folder = parent;
    }
    return openURL(QUrl::fromLocalFile(folder), std::move(failed));
}

} // namespace pinlet
