#pragma once

#include <sys/resource.h>

#include <vector>

namespace pinlet::test {

// The process out of descriptors: its soft limit lowered to a little above what is open and
// every descriptor left taken, but `spare`. Puts everything back when it ends.
class DescriptorDrought {
public:
    explicit DescriptorDrought(int spare);
    DescriptorDrought(const DescriptorDrought&) = delete;
    DescriptorDrought& operator=(const DescriptorDrought&) = delete;
    ~DescriptorDrought() { end(); }

    void end();

private:
    rlimit saved_{};
    std::vector<int> held_;
};

} // namespace pinlet::test
