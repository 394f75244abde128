/*
 * Opens URLs through the desktop and checks access to the Messages database: the settings opener
 * shows the database's nearest existing folder, and access counts as granted when the path is a
 * regular file that opens for reading.
 */
#include "Platform/SystemSettings.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

namespace pinlet {

bool SystemSettings::openURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool SystemSettings::openFullDiskAccessSettings(const QString& databasePath) {
    QString folder = QFileInfo(databasePath).absolutePath();
    // Climbs to parents until a directory exists, so /a/b/db with only /a present opens /a;
    // reaching the root, which is its own parent, without a directory gives false.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return false;
        folder = parent;
    }
    return openURL(QUrl::fromLocalFile(folder));
}

bool SystemSettings::fullDiskAccessGranted(const QString& databasePath) {
    QFile file(databasePath);
    return QFileInfo(databasePath).isFile() && file.open(QIODevice::ReadOnly);
}

} // namespace pinlet
