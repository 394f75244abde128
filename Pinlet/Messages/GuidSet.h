#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pinlet {

// The set of message GUIDs a monitor has examined. Every idle sync asks it about every message
// of the window, one row after another, so a lookup is made to touch little memory: a flat table
// of hashes, probed linearly, and the GUIDs themselves one after another in the order they were
// added, which is the order in which the rows come back. Only grows.
class GuidSet {
public:
    bool contains(std::string_view guid) const;
    // False when the GUID was there already.
    bool insert(std::string_view guid);
    std::size_t size() const { return size_; }

private:
    struct Slot {
        std::uint64_t hash = 0; // 0: empty
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    std::size_t find(std::string_view guid, std::uint64_t hash) const;
    void grow();

    std::vector<Slot> slots_;
    std::string guids_;
    std::size_t size_ = 0;
};

} // namespace pinlet
