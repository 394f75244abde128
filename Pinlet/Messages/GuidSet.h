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
    // A walk over the rows of one read. The rows come back in the order their GUIDs were added, so
    // a lookup first compares with the entry after the last one found, which is the next in
    // memory, and hashes only when that is not it.
    class Walk {
        friend class GuidSet;
        std::size_t next_ = 0;
    };

    bool contains(std::string_view guid) const;
    // The same answer as contains(guid).
    bool contains(std::string_view guid, Walk& walk) const;
    // False when the GUID was there already.
    bool insert(std::string_view guid);
    std::size_t size() const { return entries_.size(); }

private:
    struct Slot {
        std::uint64_t hash = 0; // 0: empty
        std::uint32_t entry = 0;
    };
    struct Entry {
        std::uint32_t offset;
        std::uint32_t length;
    };

    std::string_view text(const Entry& entry) const {
        return std::string_view(guids_).substr(entry.offset, entry.length);
    }
    // The occupied slot holding `guid`, or null.
    const Slot* slotOf(std::string_view guid) const;
    std::size_t find(std::string_view guid, std::uint64_t hash) const;
    void grow();

    std::vector<Slot> slots_;
    // In the order they were added.
    std::vector<Entry> entries_;
    std::string guids_;
};

} // namespace pinlet
