#include "DiskAccessState.h"

namespace pinlet {

QString DiskAccessState::statusText() const {
    switch (kind_) {
    case Kind::Error:
        return QStringLiteral("Error: ") + errorText_;
    case Kind::NeedsPermission:
        return QStringLiteral("Disk permissions required");
    case Kind::HasPermission:
        return QStringLiteral("Disk permissions granted");
    case Kind::StaleBookmark:
        return QStringLiteral("Disk permissions needs update");
    case Kind::DiskAccessDenied:
        return QStringLiteral("Disk permissions denied");
    case Kind::DatabaseNotFound:
        return QStringLiteral("Could not read from database");
    case Kind::HasDiskAccess:
        return QStringLiteral("Disk access is working");
    }
    return {};
}

} // namespace pinlet
