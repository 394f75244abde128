/*
 * Maps each access state to the line the status view shows. Only the error case appends its
 * carried text, so an error made with "timeout" reads "Error: timeout".
 */
#include "Services/DiskAccessState.h"

namespace pinlet {

QString DiskAccessState::statusText() const {
    switch (kind_) {
    case Kind::error:
        return QStringLiteral("Error: ") + errorText_;
    case Kind::needsPermission:
        return QStringLiteral("Disk permissions required");
    case Kind::hasPermission:
        return QStringLiteral("Disk permissions granted");
    case Kind::staleBookmark:
        return QStringLiteral("Disk permissions needs update");
    case Kind::diskAccessDenied:
        return QStringLiteral("Disk permissions denied");
    case Kind::databaseNotFound:
        return QStringLiteral("Could not read from database");
    case Kind::hasDiskAccess:
        return QStringLiteral("Disk access is working");
    }
    // Reached only for a Kind value outside the listed cases, which yields an empty string.
    return {};
}

} // namespace pinlet
