#pragma once

#include <QString>

#include <optional>

namespace pinlet {

// The version this build was given in its deployment settings; absent when it was built
// without one.
std::optional<QString> applicationVersion();

} // namespace pinlet
