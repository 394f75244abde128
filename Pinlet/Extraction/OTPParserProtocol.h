#pragma once

#include "Extraction/ParsedOTP.h"

#include <optional>
#include <string_view>

namespace pinlet {

// A strategy that finds a one-time code in the text of one message.
//
// parseMessage() is synchronous: it is only ever called from the background sync, never on the
// main thread, and may block there (the remote strategy waits for its web service). It returns
// the code found or nothing, and throws (an exception derived from std::exception) when the
// strategy could not reach a verdict; only the remote strategy ever throws.
class OTPParserProtocol {
public:
    virtual ~OTPParserProtocol() = default;

    // `message` is UTF-8 as read from the database; invalid sequences are tolerated.
    virtual std::optional<ParsedOTP> parseMessage(std::string_view message) = 0;

    // For an owner that no longer wants any answer (it is going away): a parse under way ends at
    // once and every later one as soon as it starts, yielding nothing or throwing. May be called
    // from any thread, also while parseMessage() runs on another. A strategy that never waits has
    // nothing to end.
    virtual void cancelAll() {}
};

} // namespace pinlet
