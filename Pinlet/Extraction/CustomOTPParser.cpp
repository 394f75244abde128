/*
 * Holds the special-case rules that run after the general code patterns find nothing, plus the
 * word splitting and integer test they share. Each rule pairs two plain functions: a test that
 * checks fixed phrases and word positions, and an extraction that takes one word as the code.
 * builtInCustomParsers builds the rule table once. parseWithCustomParsers walks any such table in
 * order, filters each rule by the inferred service, and stops at the first rule whose test and
 * extraction both succeed.
 */
#include "Extraction/CustomOTPParser.h"

#include "Extraction/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace pinlet {

// Walks from one space to the next, so "12 34" gives "12" then "34", and a trailing space adds a
// final empty word. The result is never empty, because the last substr is pushed even for an empty
// text.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        const auto space = text.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back(text.substr(start));
            return words;
        }
        words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
}

// "+42" and "-7" pass; "", "+", "4a" and "1.5" fail at the digit check before any parse is tried.
bool isInteger(std::string_view word) {
    std::string_view digits = word;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The sign is checked above; from_chars takes a leading minus but not a plus.
    const std::string_view number = word.front() == '+' ? digits : word;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A value outside the 64-bit range, such as twenty nines, makes from_chars report an error, so
    // it is not an integer even though every character is a digit.
    return error == std::errc() && end == number.data() + number.size();
}

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Drops every '.', so "123.456" becomes "123456"; any other separator stays.
std::string withoutFullStops(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (char c : word) {
        if (c != '.')
            out.push_back(c);
    }
    return out;
}

// 1. Kotak Bank: the code is the first word of a message full of other numbers.
bool kotakCan(std::string_view message) {
    if (!contains(message, "Kotak Bank"))
        return false;
    const auto words = splitWords(message);
    // The first word of the message must be a whole integer, such as "482913" in the table's
    // example, and the message needs six or more words.
    return words.size() >= 6 && isInteger(words[0]);
}

std::optional<ParsedOTP> kotakParse(std::string_view message) {
    const auto words = splitWords(message);
    if (words.empty())
        return std::nullopt;
    return ParsedOTP{"kotak bank", std::string(words[0])};
}

// 2. "Your verification code: 123.456"-style messages: the fourth word without its full stops.
bool verificationColonCan(std::string_view message) {
    if (!contains(message, "Your verification code:"))
        return false;
    // Word positions count from the start of the whole message, not from the phrase, so any text
    // before "Your verification code:" moves the code away from index 3.
    const auto words = splitWords(message);
    // The colon must be attached to "code", giving the words "Your", "verification", "code:" and
    // then the code; "123.456" passes as 123456.
    return words.size() >= 4 && isInteger(withoutFullStops(words[3]));
}

std::optional<ParsedOTP> verificationColonParse(std::string_view message) {
    const auto words = splitWords(message);
    if (words.size() < 4)
        return std::nullopt;
    // The service is always the fixed text "Unknown" here, never the inferred one.
    return ParsedOTP{"Unknown", withoutFullStops(words[3])};
}

// 3. Carrier portal verification: the seventh word, six characters of anything.
bool portalCan(std::string_view message) {
    if (!contains(message, "portal verification"))
        return false;
    const auto words = splitWords(message);
    // In the table's example the words run "Your", "portal", "verification", "code", "is", ":",
    // "a8K2pQ", which puts the code at index 6; any characters count, not only letters and digits.
    return words.size() >= 7 && unicode::characterCount(words[6]) == 6;
}

std::optional<ParsedOTP> portalParse(std::string_view message) {
    const auto words = splitWords(message);
    if (words.size() < 7)
        return std::nullopt;
    return ParsedOTP{"Unknown", std::string(words[6])};
}

// 4. Cater Allen payment confirmation: the code is the last word.
bool caterAllenCan(std::string_view message) {
    const auto words = splitWords(message);
    // A trailing space makes the last word empty, and an empty word fails isInteger. Both phrases
    // are matched case-sensitively on the text as received.
    return isInteger(words.back()) && contains(message, "Cater Allen staff") &&
           contains(message, "OTP to MAKE A NEW PAYMENT");
}

std::optional<ParsedOTP> caterAllenParse(std::string_view message) {
    const auto words = splitWords(message);
    // Takes the last word without checking it; parseWithCustomParsers only calls this after
    // caterAllenCan has accepted the message.
    return ParsedOTP{"Cater Allen", std::string(words.back())};
}

} // namespace

const std::vector<CustomOTPParser>& builtInCustomParsers() {
    // A function-local static, so the table is built on the first call and shared afterwards. The
    // first rule only applies when the inferred service is exactly "transaction".
    static const std::vector<CustomOTPParser> parsers{
        {
            "Kotak Bank, includes a bunch of numbers",
            "482913 is the OTP for transaction of INR 1499.00 on your Kotak Bank Card ending 4521 at "
            "AMAZON PAY valid for 15 mins. DO NOT SHARE THIS OTP WITH ANYONE",
            std::string("transaction"),
            kotakCan,
            kotakParse,
        },
        {
            "Generic catch 1 (Epic Games, possibly others)",
            "Your verification code is 613402",
            std::nullopt,
            verificationColonCan,
            verificationColonParse,
        },
        {
            "Portal Verification",
            "Your portal verification code is : a8K2pQ Msg&data rates may apply. Reply STOP to cancel",
            std::nullopt,
            portalCan,
            portalParse,
        },
        {
            "Cater Allen's complex OTP",
            "OTP to MAKE A NEW PAYMENT of GBP 250.00 to sort code 12-34-56 account 12345678. Never share "
            "this code, not even with Cater Allen staff 839201",
            std::nullopt,
            caterAllenCan,
            caterAllenParse,
        },
    };
    return parsers;
}

std::optional<ParsedOTP> parseWithCustomParsers(const std::vector<CustomOTPParser>& parsers,
                                                std::string_view message,
                                                const std::optional<std::string>& service) {
    for (const auto& parser : parsers) {
        // A rule with a required service is skipped unless a service was inferred and equals it
        // exactly, case included. Rules without one always pass this filter.
        if (parser.requiredServiceName && parser.requiredServiceName != service)
            continue;
        if (!parser.canParseMessage(message))
            continue;
        // An extraction that yields nothing lets later rules try, so order only decides between
        // rules that would both succeed.
        if (auto parsed = parser.parseMessage(message))
            return parsed;
    }
    return std::nullopt;
}

} // namespace pinlet
