/*
 * Reads the version string compiled into the build and reports an empty one as absent.
 */
#include "Views/Common/ApplicationVersion.h"

#include "pinlet/BuildConfig.h"

namespace pinlet {

std::optional<QString> applicationVersion() {
    const QString version = QString::fromUtf8(build::version);
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

} // namespace pinlet
