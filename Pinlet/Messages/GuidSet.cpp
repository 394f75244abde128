/*
 * GuidSet as an open-addressing table: each slot holds a nonzero hash and an index into entries_,
 * which locate a GUID's bytes in guids_. insert grows the table before it passes half full, so a
 * probe always meets an empty slot and ends.
 */
#include "Messages/GuidSet.h"

#include <functional>

namespace pinlet {

namespace {

constexpr std::size_t initialSlots = 256;

std::uint64_t hashOf(std::string_view guid) {
    const std::uint64_t hash = std::hash<std::string_view>()(guid);
    // Two GUIDs may then share hash 1; find tells them apart by comparing text.
    return hash == 0 ? 1 : hash; // 0 marks an empty slot
}

} // namespace

std::size_t GuidSet::find(std::string_view guid, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    // The slot count is always 256 doubled some number of times, so masking wraps the index. The
    // probe stops at an empty slot (absent) or at the match.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.hash == 0 || (slot.hash == hash && text(entries_[slot.entry]) == guid))
            return i;
    }
}

const GuidSet::Slot* GuidSet::slotOf(std::string_view guid) const {
    if (slots_.empty())
        return nullptr;
    const Slot& slot = slots_[find(guid, hashOf(guid))];
    return slot.hash != 0 ? &slot : nullptr;
}

bool GuidSet::contains(std::string_view guid) const {
    return slotOf(guid) != nullptr;
}

bool GuidSet::contains(std::string_view guid, Walk& walk) const {
    // Fast path: rows arriving in insertion order match the entry after the last hit without
    // hashing.
    if (walk.next_ < entries_.size() && text(entries_[walk.next_]) == guid) {
        ++walk.next_;
        return true;
    }
    const Slot* slot = slotOf(guid);
    if (!slot)
        return false;
    walk.next_ = slot->entry + 1;
    return true;
}

bool GuidSet::insert(std::string_view guid) {
    // At most half full, so that a probe ends soon.
    if ((entries_.size() + 1) * 2 > slots_.size())
        grow();
    const auto hash = hashOf(guid);
    Slot& slot = slots_[find(guid, hash)];
    if (slot.hash != 0)
        return false;
    slot = Slot{hash, static_cast<std::uint32_t>(entries_.size())};
    entries_.push_back(
        Entry{static_cast<std::uint32_t>(guids_.size()), static_cast<std::uint32_t>(guid.size())});
    guids_.append(guid);
    return true;
}

void GuidSet::grow() {
    // Old slots are moved by their stored hash alone: the GUIDs are distinct, so no text
    // comparison is needed.
    std::vector<Slot> old(slots_.empty() ? initialSlots : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.hash == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].hash != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace pinlet
