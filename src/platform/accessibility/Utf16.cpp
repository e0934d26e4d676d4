#include "platform/accessibility/Utf16.hpp"

#include <unicode/unistr.h>

namespace lumora::accessibility {

std::u16string toUtf16(std::string_view text)
{
    auto const units = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    return std::u16string(units.getBuffer(), std::size_t(units.length()));
}

std::string toUtf8(std::u16string_view text)
{
    std::string out;
    icu::UnicodeString(text.data(), std::int32_t(text.size())).toUTF8String(out);
    return out;
}

std::int64_t utf16Length(std::string_view text) { return std::int64_t(toUtf16(text).size()); }

} // namespace lumora::accessibility
