#include "Platform/OpenFileLimit.h"

#include "Foundation/Logger.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <sys/resource.h>

namespace pinlet {

namespace {

// The limit Pinlet started with, kept once it has been raised; written before any child starts.
rlimit startingLimit{};
bool raised = false;

std::uint64_t asNumber(rlim_t value) {
    return value == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(value);
}

void logFailure(int error) {
    char buffer[256];
    const std::string description = strerror_r(error, buffer, sizeof buffer);
    appLogger().error("openFileLimit.raiseToHardLimit.error: Could not raise the limit of open files - %s",
                      {description});
}

} // namespace

bool OpenFileLimit::raiseToHardLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        logFailure(errno);
        return false;
    }
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    const rlimit starting = limit;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        logFailure(errno);
        return false;
    }
    startingLimit = starting;
    raised = true;
    appLogger().info("openFileLimit.raiseToHardLimit.success, limit=%ld", {asNumber(limit.rlim_cur)});
    return true;
}

void OpenFileLimit::restoreInChild() noexcept {
    // Only a system call: nothing here may take a lock the parent's other threads held at fork.
    if (raised)
        setrlimit(RLIMIT_NOFILE, &startingLimit);
}

} // namespace pinlet
