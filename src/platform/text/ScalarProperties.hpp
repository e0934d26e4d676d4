#pragma once

// Properties of single Unicode scalars, by general category or by property, for rules that look at every scalar of a
// text rather than at its user-perceived characters. Safe to call from any thread.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace lumora::text {

// The scalars of a UTF-8 text; each ill-formed sequence gives one U+FFFD.
std::vector<char32_t> unicodeScalars(std::string_view text);
// Well-formed UTF-8: no stray, overlong or truncated sequence, no surrogate, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);
// The byte offset of the first ill-formed sequence; none for well-formed UTF-8.
std::optional<std::size_t> invalidUtf8Offset(std::string_view text);

// Control or format character: general category Cc or Cf.
bool isControlOrFormatScalar(char32_t scalar);
// Decimal digit: general category Nd, in any script.
bool isDecimalDigitScalar(char32_t scalar);
// Letter or mark: general categories L and M, so combining marks count.
bool isLetterOrMarkScalar(char32_t scalar);
// Space separator: general category Zs (no tab, no line break).
bool isSpaceSeparatorScalar(char32_t scalar);
// The White_Space property: spaces, tabs, line and paragraph breaks.
bool isWhiteSpaceScalar(char32_t scalar);
// The Alphabetic property: letters, and the marks and letter-like numbers that belong to words.
bool isAlphabeticScalar(char32_t scalar);
// Any numeric type (decimal, digit or numeric): digits of every script, fractions, Roman numerals.
bool hasNumericTypeScalar(char32_t scalar);
// The Emoji property: pictographs, and also "#", "*" and the digits, which can start a keycap sequence.
bool isEmojiScalar(char32_t scalar);
// The Emoji_Presentation property: shown as an emoji even without a variation selector.
bool isEmojiPresentationScalar(char32_t scalar);

} // namespace lumora::text
