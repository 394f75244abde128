#pragma once

#include <QString>

namespace pinlet {

// Linux guards the Messages database with nothing but file permissions: access means the file
// is there and opens read-only.
class DiskAccessProbe {
public:
    static bool fullDiskAccessGranted(const QString& databasePath);
};

} // namespace pinlet
