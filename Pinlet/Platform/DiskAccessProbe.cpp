/*
 * Tests access by opening the file read-only, after checking that the path names a regular file.
 */
#include "Platform/DiskAccessProbe.h"

#include <QFile>
#include <QFileInfo>

namespace pinlet {

bool DiskAccessProbe::fullDiskAccessGranted(const QString& databasePath) {
    QFile file(databasePath);
    return QFileInfo(databasePath).isFile() && file.open(QIODevice::ReadOnly);
}

} // namespace pinlet
