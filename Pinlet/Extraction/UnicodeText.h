#pragma once

#include <unicode/unistr.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pinlet::unicode {

// UTF-8 to UTF-16 without ever failing: an invalid byte sequence becomes U+FFFD.
icu::UnicodeString fromUTF8(std::string_view utf8);
std::string toUTF8(const icu::UnicodeString& text);

// Number of user-perceived characters (extended grapheme clusters); CR LF counts as one.
std::size_t characterCount(const icu::UnicodeString& text);
std::size_t characterCount(std::string_view utf8);

// Unicode lowercase mapping of the root locale, independent of the user's locale.
icu::UnicodeString lowercased(const icu::UnicodeString& text);

} // namespace pinlet::unicode
