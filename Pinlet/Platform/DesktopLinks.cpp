#include "Platform/DesktopLinks.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace pinlet {

bool DesktopLinks::openURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopLinks::openFullDiskAccessSettings(const QString& databasePath) {
    QString folder = QFileInfo(databasePath).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return false;
        folder = parent;
    }
    return openURL(QUrl::fromLocalFile(folder));
}

} // namespace pinlet
