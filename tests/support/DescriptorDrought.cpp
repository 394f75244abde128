/*
 * Takes /dev/null descriptors until open fails under a lowered soft limit, then frees `spare` of
 * them. end() closes the rest and restores the saved limit; when called a second time it finds
 * nothing held and only sets the limit again.
 */
#include "DescriptorDrought.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

namespace pinlet::test {

DescriptorDrought::DescriptorDrought(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).count() + 32);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int descriptor; (descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        held_.push_back(descriptor);
    for (int i = 0; i < spare && !held_.empty(); ++i) {
        ::close(held_.back());
        held_.pop_back();
    }
}

void DescriptorDrought::end() {
    for (const int descriptor : held_)
        ::close(descriptor);
    held_.clear();
    setrlimit(RLIMIT_NOFILE, &saved_);
}

} // namespace pinlet::test
