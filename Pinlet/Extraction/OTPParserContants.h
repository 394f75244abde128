#pragma once

#include "Extraction/Regex.h"

#include <array>
#include <set>
#include <string>
#include <vector>

namespace pinlet {

// The name keeps the spelling of the documents ("Contants"); do not correct it.
//
// The constant tables of the rule-based parser. Each is built once, on first use from any thread,
// and never changes afterwards; each of their patterns is compiled when a search first needs it. Order
// matters: the parser always takes the first hit in table order.

// "G-" and five capitals or digits, searched in the message as received.
const RegexPatternPtr& googleCodeRegex();

// Code candidates, searched in the lowercased message, in this order: four to eight digits;
// three digits, a dash or space, three digits; an alphanumeric word with a digit and at least
// four characters from that digit on (case-insensitive).
const std::vector<RegexPatternPtr>& standardCodeRegexes();

// The characters that may directly follow a code; all of them are single UTF-16 code units.
inline constexpr std::array<char16_t, 6> allowedNextCharacters{u',', u'.', u'!', u' ', u'\uFF0C', u'\u3002'};

// Service names looked for as substrings of the lowercased message; the first one found wins.
const std::vector<std::string>& defaultKnownServices();

// Captures that are never taken as a service name (compared with the whole capture).
const std::set<std::string, std::less<>>& serviceStopWords();

// Patterns whose capture group 1 names the service, tried in order on the lowercased message.
const std::vector<RegexPatternPtr>& defaultServicePatterns();

} // namespace pinlet
