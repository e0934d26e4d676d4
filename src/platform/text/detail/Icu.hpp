#pragma once

// Private glue between our UTF-8 strings and ICU. Not part of the public interface.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace lumora::text::detail {

// Throws TextError::textTooLong when ICU cannot index the text (more than 2^31 - 1 bytes).
void checkAddressable(std::string_view utf8);

// UTF-8 to ICU's UTF-16; every ill-formed sequence becomes U+FFFD, counted in `substitutions` when given.
icu::UnicodeString toUnicode(std::string_view utf8, int32_t* substitutions = nullptr);

// UTF-16 of a UTF-8 text with, for every UTF-16 index (and the end), the byte offset in the UTF-8 text of the
// character that unit belongs to, so that positions found by ICU name ranges of the caller's own text.
struct MappedUnicode {
    icu::UnicodeString text;
    std::vector<std::size_t> byteOffsets; // text.length() + 1 entries
};

MappedUnicode toMappedUnicode(std::string_view utf8);

// ICU's UTF-16 back to UTF-8 (lone surrogates, should any remain, become U+FFFD).
std::string toUtf8(icu::UnicodeString const& text);

// An ICU locale from an identifier in either BCP-47 ("fr-FR") or ICU/POSIX form
// ("fr_FR", "en_US_POSIX"). Empty gives the root locale: no language rules at all.
icu::Locale makeLocale(std::string_view identifier);

// Throws TextError::icuFailure naming the operation when status is a failure.
void check(UErrorCode status, char const* operation);

} // namespace lumora::text::detail
