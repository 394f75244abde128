#pragma once

#include "Extraction/ParsedOTP.h"

#include <optional>
#include <string>
#include <utility>

namespace pinlet {

// One SMS as read from the Messages database in one sync. `id` is made afresh at every read, so
// two reads of the same row give unequal values; `guid` is the key that stays the same.
struct Message {
    std::string id; // random UUID, text form
    std::string guid;
    std::string text;
    std::string handle;
    std::optional<std::string> group;
    bool fromMe = false;
    bool isRead = false;

    friend bool operator==(const Message&, const Message&) = default;
};

// A new random (version 4) UUID in its canonical lowercase text form.
std::string makeUUID();

// A message and the code found in it: what monitoring hands to the notifications, the browser
// bridge and the panel. Equal when both halves are equal.
using MessagePair = std::pair<Message, ParsedOTP>;

} // namespace pinlet
