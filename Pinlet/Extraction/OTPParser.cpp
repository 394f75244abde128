/*
 * Turns one received message into a code and, where possible, a service, by trying a fixed series
 * of steps. The UTF-8 text is converted to ICU UTF-16 and lowercased, and a message holding a
 * phone number is dropped. Next a G- code is sought in the original case and the service is
 * inferred. Then the configured custom patterns run, then the standard code patterns with a check
 * of each candidate's neighbouring characters, and last the special-case rules. setConfig keeps
 * config_ and knownServicesUTF16_ index-aligned, while compiled patterns and a break-iterator
 * prototype are function-local statics shared by all instances.
 */
#include "Extraction/OTPParser.h"

#include "Extraction/CustomOTPParser.h"
#include "Extraction/OTPParserContants.h"
#include "Extraction/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

namespace pinlet {

namespace {

// Used only for log output when no service was inferred.
constexpr const char* unknownService = "Unknown";

const char* orUnknown(const std::optional<std::string>& service) {
    return service ? service->c_str() : unknownService;
}

// Returns a fresh clone on each call, because a break iterator holds the text and position it was
// given and so cannot serve two searches at once. If creating the prototype failed, every call
// returns null.
std::unique_ptr<icu::BreakIterator> makeCharacterIterator() {
    // Building a character break iterator loads its rules; cloning a prototype is far cheaper.
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(iterator) : nullptr;
    }();
    return prototype ? std::unique_ptr<icu::BreakIterator>(prototype->clone()) : nullptr;
}

// The user-perceived characters just before and just after one occurrence of a code.
struct CodeSurroundings {
    // The defaults, a space with both flags true, describe a code that has no neighbour on that
    // side.
    icu::UnicodeString previous{u' '};
    icu::UnicodeString next{u' '};
    bool atStart = true;
    bool atEnd = true;
};

// `start` is where the occurrence begins in `text`, `length` the code's length in user-perceived
// characters; the character after it is the one `length` characters on from `start`.
CodeSurroundings surroundings(const icu::UnicodeString& text, int32_t start, std::size_t length) {
    CodeSurroundings around;
    const auto iterator = makeCharacterIterator();
    if (!iterator) {
        // Without break rules, fall back to code points; only reachable if ICU's data is missing.
        around.atStart = start == 0;
        if (!around.atStart)
            around.previous = icu::UnicodeString(text.char32At(text.moveIndex32(start, -1)));
        // In this fallback, length is counted in code points, not user-perceived characters.
        const int32_t after = text.moveIndex32(start, static_cast<int32_t>(length));
        around.atEnd = after >= text.length();
        if (!around.atEnd)
            around.next = icu::UnicodeString(text.char32At(after));
        return around;
    }
    iterator->setText(text);
    if (start > 0) {
        // preceding() returns the boundary before start, or DONE (-1) when there is none; clamping
        // to 0 keeps the substring start valid. following() then finds where that character ends.
        const int32_t previousStart = std::max(iterator->preceding(start), 0);
        const int32_t previousEnd = iterator->following(previousStart);
        around.atStart = false;
        around.previous = icu::UnicodeString(text, previousStart, previousEnd - previousStart);
    }
    // Steps forward one character boundary per code character. For "code 1234." with the code at 5
    // and length 4, it stops at 9, so next is "." spanning 9 to 10, and previous is the space at
    // 4.
    int32_t position = start;
    for (std::size_t i = 0; i < length && position != icu::BreakIterator::DONE; ++i)
        position = iterator->following(position);
    // If the steps reach the end of the text, atEnd stays true and next stays a space.
    if (position != icu::BreakIterator::DONE && position < text.length()) {
        const int32_t nextEnd = iterator->following(position);
        around.atEnd = false;
        around.next = icu::UnicodeString(text, position, nextEnd - position);
    }
    return around;
}

bool isAllowedNextCharacter(const icu::UnicodeString& character) {
    // Only a character made of one UTF-16 unit can pass, so a letter with a combining mark, or a
    // surrogate pair, is never an allowed next character.
    return character.length() == 1 && std::find(allowedNextCharacters.begin(), allowedNextCharacters.end(),
                                                character.charAt(0)) != allowedNextCharacters.end();
}

bool endsLikeTimeOrOrdinal(const icu::UnicodeString& code) {
    // These are case-sensitive suffix tests, which suffice because candidates come from the
    // lowercased text. "10am" and "21st" are rejected, and so is any code ending in these letters,
    // such as "ab1cst".
    static constexpr std::array<const char16_t*, 6> suffixes{u"am", u"pm", u"st", u"rd", u"th", u"nd"};
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](const char16_t* suffix) { return code.endsWith(icu::UnicodeString(suffix)); });
}

bool isForbiddenPreviousCharacter(const icu::UnicodeString& character) {
    // For example, "$1500" or "a/1234" rejects the code at that occurrence.
    return character == icu::UnicodeString(u"/") || character == icu::UnicodeString(u"\\") ||
           character == icu::UnicodeString(u"$");
}

// Compiled once and shared: compiling it anew at every parse cost more than all the other
// searches of a short message together, and a compiled pattern never changes.
const RegexPatternPtr& compiledPhoneNumberPattern() {
    static const RegexPatternPtr pattern = constantRegex(OTPParser::phoneNumberPattern);
    return pattern;
}

bool containsAll(const icu::UnicodeString& text, const std::vector<icu::UnicodeString>& parts) {
    // An empty list counts as all contained, so a pattern with no required literals is always
    // searched.
    return std::all_of(parts.begin(), parts.end(),
                       [&](const icu::UnicodeString& part) { return text.indexOf(part) >= 0; });
}

// Keeps both order and count, so index i here matches config.knownServices[i].
std::vector<icu::UnicodeString> toUTF16(const std::vector<std::string>& texts) {
    std::vector<icu::UnicodeString> converted;
    converted.reserve(texts.size());
    for (const auto& text : texts)
        converted.push_back(unicode::fromUTF8(text));
    return converted;
}

} // namespace

OTPParser::OTPParser() : OTPParser(OTPParserConfiguration::defaultConfiguration()) {}

OTPParser::OTPParser(OTPParserConfiguration config) : logger_(appLogger()) {
    setConfig(std::move(config));
}

const OTPParserConfiguration& OTPParser::config() const {
    return config_;
}

void OTPParser::setConfig(OTPParserConfiguration config) {
    // The conversion runs before config is moved from, because config.knownServices is not usable
    // after the move. If the conversion throws, neither member has changed.
    knownServicesUTF16_ = toUTF16(config.knownServices);
    config_ = std::move(config);
}

std::optional<ParsedOTP> OTPParser::parseMessage(std::string_view message) {
    try {
        const icu::UnicodeString text = unicode::fromUTF8(message);
        return parse(text);
    } catch (const std::exception& error) {
        // Only running out of memory gets here; the sync must go on with the next message.
        logger_.error("otpParser.parseMessage.error: %@", {LogArg::error(error.what())});
        return std::nullopt;
    }
}

std::optional<ParsedOTP> OTPParser::parse(const icu::UnicodeString& text) const {
    const icu::UnicodeString lower = unicode::lowercased(text);

    // The test runs on the lowercased text, so "call" matches in any case. Any match ends the
    // parse with nothing, even when a code is also present.
    if (regex::contains(compiledPhoneNumberPattern(), lower)) {
        logger_.info("otpParser.parseMessage: Message contains a phone number, ignoring");
        return std::nullopt;
    }

    logger_.debug("otpParser.parseMessage: Parsing message: %s", {unicode::toUTF8(lower)});

    // Runs on the original text because the pattern wants an uppercase "G-" followed by uppercase
    // letters or digits, which lowercasing would destroy. For example, "G-AB12C" gives that code
    // with the service "google".
    if (const auto google = regex::firstCapture(googleCodeRegex(), text)) {
        const std::string code = unicode::toUTF8(*google);
        logger_.info("otpParser.parseMessage: Google OTP found: %s", {code});
        return ParsedOTP{"google", code};
    }

    // The service is inferred once and reused for both the standard result and the special-case
    // rules.
    const std::optional<std::string> service = inferServiceFromLowercased(lower);
    logger_.debug("otpParser.parseMessage: Inferred Service: %s", {orUnknown(service)});

    // Custom patterns come first, in configuration order. The first one with a capture wins,
    // reports its own serviceName instead of the inferred service, and skips the context check.
    for (const auto& custom : config_.customPatterns) {
        if (const auto capture = regex::firstCapture(custom.matcherPattern, lower)) {
            const std::string code = unicode::toUTF8(*capture);
            logger_.info("otpParser.parseMessage: Custom pattern matched. Service: %s, Code: %s",
                         {custom.serviceName, code});
            return ParsedOTP{custom.serviceName, code};
        }
    }

    // Standard patterns are tried in table order, and the callback accepts or rejects each
    // candidate that findCapture offers. In "your code is 123 456", the 4–8 digit pattern finds
    // nothing, so the second pattern yields "123 456".
    for (const auto& pattern : standardCodeRegexes()) {
        const auto valid = regex::findCapture(pattern, lower, [&](const icu::UnicodeString& candidate) {
            const std::string code = unicode::toUTF8(candidate);
            logger_.debug("otpParser.parseMessage: Standard regex match. Service: %s, Code: %s",
                          {orUnknown(service), code});
            if (isValidCodeInMessageContext(lower, candidate))
                return true;
            logger_.debug("otpParser.parseMessage: Invalid context for code: %s", {code});
            return false;
        });
        if (valid)
            return ParsedOTP{service, unicode::toUTF8(*valid)};
    }

    logger_.info("otpParser.parseMessage: No OTP detected");

    // The special-case rules read the text as received; handing them the leniently decoded form
    // keeps any code they take valid UTF-8.
    return parseWithCustomParsers(builtInCustomParsers(), unicode::toUTF8(text), service);
}

bool OTPParser::isValidCodeInMessageContext(const icu::UnicodeString& lowerMessage,
                                            const icu::UnicodeString& code) const {
    if (code.isEmpty())
        return false;
    // Only the first occurrence is found, so if the regex matched a later copy, the earlier copy's
    // context decides. In "$1234 ... code 1234", both copies are judged at the "$" and rejected.
    const int32_t start = lowerMessage.indexOf(code);
    if (start < 0)
        return false;
    // The length is passed in user-perceived characters, matching how surroundings steps through
    // the text.
    const CodeSurroundings around = surroundings(lowerMessage, start, unicode::characterCount(code));

    const auto rejected = [&] {
        logger_.debug("otpParser.isValidCodeInMessageContext: Invalid context for code: %s",
                      {unicode::toUTF8(code)});
        return false;
    };
    // The suffix test comes first because it needs no positions.
    if (endsLikeTimeOrOrdinal(code))
        return rejected();
    logger_.debug("otpParser.isValidCodeInMessageContext: Prev Char: %s, Next Char: %s",
                  {unicode::toUTF8(around.previous), unicode::toUTF8(around.next)});
    logger_.debug("otpParser.isValidCodeInMessageContext: Code positions found");
    // The atStart and atEnd guards mean a code at the very start or end of the message is never
    // rejected for a missing neighbour.
    if (!around.atStart && isForbiddenPreviousCharacter(around.previous))
        return rejected();
    if (!around.atEnd && !isAllowedNextCharacter(around.next))
        return rejected();
    logger_.debug("otpParser.isValidCodeInMessageContext: Code is valid");
    return true;
}

bool OTPParser::isValidCodeInMessageContext(std::string_view lowerMessage, std::string_view code) const {
    return isValidCodeInMessageContext(unicode::fromUTF8(lowerMessage), unicode::fromUTF8(code));
}

std::optional<std::string> OTPParser::inferServiceFromMessage(std::string_view message) const {
    return inferServiceFromLowercased(unicode::lowercased(unicode::fromUTF8(message)));
}

std::optional<std::string> OTPParser::inferServiceFromLowercased(const icu::UnicodeString& lower) const {
    const auto& stopWords = serviceStopWords();
    for (const auto& pattern : config_.servicePatterns) {
        // Most patterns name words that most messages lack, and a substring test is far cheaper
        // than the search it spares.
        if (pattern && !containsAll(lower, pattern->requiredLiterals()))
            continue;
        const auto capture = regex::firstCapture(pattern, lower);
        if (!capture || capture->isEmpty())
            continue;
        std::string service = unicode::toUTF8(*capture);
        // A stop word ends only the current pattern. The pattern's first match is taken, and if it
        // is a stop word the next pattern is tried, not a later match of the same pattern.
        if (stopWords.contains(service))
            continue;
        logger_.debug("otpParser.inferServiceFromMessage: Inferred service: %s", {service});
        return service;
    }
    // A plain substring test in list order, with no word boundaries; empty entries are skipped.
    for (std::size_t i = 0; i < knownServicesUTF16_.size(); ++i) {
        if (!knownServicesUTF16_[i].isEmpty() && lower.indexOf(knownServicesUTF16_[i]) >= 0) {
            logger_.debug("otpParser.inferServiceFromMessage: Found known service: %s",
                          {config_.knownServices[i]});
            return config_.knownServices[i];
        }
    }
    logger_.debug("otpParser.inferServiceFromMessage: No service inferred");
    return std::nullopt;
}

} // namespace pinlet
