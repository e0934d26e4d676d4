#include "platform/accessibility/Utf16.hpp"

#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace lumora::accessibility {

// A field's whole text goes through here on every partial result: converted straight into the string, each ill-formed
// sequence becoming one U+FFFD.
std::u16string toUtf16(std::string_view text)
{
    std::u16string units(text.size(), u'\0'); // never more UTF-16 units than UTF-8 bytes
    std::int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(units.data(), std::int32_t(units.size()), &length, text.data(), std::int32_t(text.size()),
        0xFFFD, nullptr, &status);
    units.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return units;
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    icu::UnicodeString(text.data(), std::int32_t(text.size())).toUTF8String(out);
    return out;
}

// Counted as toUtf16 converts: a scalar past the BMP takes two units, an ill-formed sequence one.
std::int64_t utf16Length(std::string_view text)
{
    std::int64_t units = 0;
    std::int32_t const size = std::int32_t(text.size());
    for (std::int32_t at = 0; at < size;) {
        UChar32 scalar = 0;
        U8_NEXT(text.data(), at, size, scalar);
        units += scalar > 0xFFFF ? 2 : 1;
    }
    return units;
}

} // namespace lumora::accessibility
