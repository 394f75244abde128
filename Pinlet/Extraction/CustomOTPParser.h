#pragma once

#include "Extraction/ParsedOTP.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pinlet {

// A hand-written rule for one message format that the general rules miss. The rule-based parser
// tries these last, after its standard code patterns found nothing. Rules are pure functions of
// the message text as received (not lowercased).
struct CustomOTPParser {
    std::string notes;
    std::string example; // documentation only
    std::optional<std::string> requiredServiceName;
    bool (*canParseMessage)(std::string_view message);
    std::optional<ParsedOTP> (*parseMessage)(std::string_view message);
};

// The four built-in rules, in the order they are tried.
const std::vector<CustomOTPParser>& builtInCustomParsers();

// Tries the rules in order: a rule is eligible when it requires no service or `service` equals its
// required one exactly; the first eligible rule whose test passes and whose extraction yields a
// code gives the result.
std::optional<ParsedOTP> parseWithCustomParsers(const std::vector<CustomOTPParser>& parsers,
                                                std::string_view message,
                                                const std::optional<std::string>& service);

// Splits at every space (U+0020) and nothing else: two spaces in a row give an empty word, and a
// text without a space is one word.
std::vector<std::string_view> splitWords(std::string_view text);

// An optional "+" or "-" and one or more ASCII digits, within the signed 64-bit range.
bool isInteger(std::string_view word);

} // namespace pinlet
