#pragma once

// Scalar-level helpers that the text front end's rules share. Every function accepts any bytes: an ill-formed
// sequence reads as one U+FFFD. Pure; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velquor::detail {

struct DecodedScalar {
    char32_t scalar;
    std::size_t length; // bytes taken, at least 1
};

// The scalar that starts at `offset` (which must be inside the text).
DecodedScalar decodeScalarAt(std::string_view text, std::size_t offset);
// The first scalar of a text; none for an empty text.
std::optional<char32_t> firstScalar(std::string_view text);
// The UTF-8 bytes of one scalar (U+FFFD for a surrogate or a value past U+10FFFF).
std::string encodedScalar(char32_t scalar);

// Without the spaces (general category Zs) and tabs at both ends; newlines stay.
std::string_view trimmedBlanks(std::string_view text);
// Without the White_Space scalars (spaces, tabs, newlines) at both ends.
std::string_view trimmedWhitespaceAndNewlines(std::string_view text);

// The first scalar of the character has a numeric type.
bool isNumericCharacter(std::string_view character);
// Some scalar of the text has a numeric type.
bool containsNumericScalar(std::string_view text);

} // namespace velquor::detail
