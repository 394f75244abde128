/*
 * Converts between UTF-8 and ICU's UTF-16 strings, counts user-perceived characters with a break
 * iterator cloned from one shared prototype, and lowercases under the root locale so that results
 * never follow the user's locale.
 */
#include "Extraction/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>

#include <memory>

namespace pinlet::unicode {

icu::UnicodeString fromUTF8(std::string_view utf8) {
    // ICU's conversion substitutes U+FFFD for ill-formed sequences.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::size_t characterCount(const icu::UnicodeString& text) {
    if (text.isEmpty())
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Cloning a cached prototype is much cheaper than building a break iterator from scratch.
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode s = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), s));
    }();
    // Without a prototype the count falls back to code points, so a combining accent then counts
    // on its own.
    std::unique_ptr<icu::BreakIterator> iterator(prototype ? prototype->clone() : nullptr);
    if (!iterator || U_FAILURE(status))
        return static_cast<std::size_t>(text.countChar32());
    iterator->setText(text);
    std::size_t count = 0;
    iterator->first();
    // Each boundary after the first ends one cluster: "e", a combining accent and "x" give
    // boundaries 2 and 3, so the count is two.
    while (iterator->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

// Ill-formed bytes become U+FFFD first and count as characters.
std::size_t characterCount(std::string_view utf8) {
    return characterCount(fromUTF8(utf8));
}

icu::UnicodeString lowercased(const icu::UnicodeString& text) {
    icu::UnicodeString lower(text);
    lower.toLower(icu::Locale::getRoot());
    return lower;
}

} // namespace pinlet::unicode
