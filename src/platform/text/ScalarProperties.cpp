/*
 * Decodes UTF-8 into code points, finds the first ill-formed sequence, and answers yes-or-no
 * questions about one scalar from ICU's property data. Both decoding loops step with ICU's
 * U8_NEXT, which reports a bad sequence as a negative scalar. The functions share no mutable
 * state.
 */
#include "platform/text/ScalarProperties.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace lumora::text {
namespace {

// U_GET_GC_MASK gives a single bit for the scalar's general category, so one AND tests several
// categories at once.
bool inCategories(char32_t scalar, std::uint32_t mask)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}

} // namespace

std::vector<char32_t> unicodeScalars(std::string_view text)
{
    std::vector<char32_t> scalars;
    // A scalar takes at least one byte, so the byte count is an upper bound and the vector does
    // not regrow.
    scalars.reserve(text.size());
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    std::size_t const length = text.size();
    std::size_t at = 0;
    while (at < length) {
        UChar32 scalar = 0;
        // ICU's macro takes a 32-bit length; walk in windows so a longer text is read whole.
        auto const window = static_cast<int32_t>(length - at < 4 ? length - at : 4);
        int32_t offset = 0;
        // Four bytes hold the longest UTF-8 sequence, so the window cuts no well-formed one. The
        // macro moves offset by at least one byte even on bad input, which guarantees that the
        // loop ends.
        U8_NEXT(bytes + at, offset, window, scalar);
        scalars.push_back(scalar < 0 ? U'\uFFFD' : static_cast<char32_t>(scalar));
        at += static_cast<std::size_t>(offset);
    }
    return scalars;
}

bool isValidUtf8(std::string_view text) { return !invalidUtf8Offset(text); }

std::optional<std::size_t> invalidUtf8Offset(std::string_view text)
{
    auto const* bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    std::size_t const length = text.size();
    std::size_t at = 0;
    while (at < length) {
        // ASCII bytes are complete sequences and skip the decoder.
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        UChar32 scalar = 0;
        auto const window = static_cast<int32_t>(length - at < 4 ? length - at : 4);
        int32_t offset = 0;
        U8_NEXT(bytes + at, offset, window, scalar);
        if (scalar < 0) {
            // at still points to the start of the bad sequence, since offset is added only after
            // success: "a" followed by 0xFF gives 1.
            return at;
        }
        at += static_cast<std::size_t>(offset);
    }
    return std::nullopt;
}

bool isControlOrFormatScalar(char32_t scalar) { return inCategories(scalar, U_GC_CC_MASK | U_GC_CF_MASK); }

bool isDecimalDigitScalar(char32_t scalar) { return inCategories(scalar, U_GC_ND_MASK); }

bool isLetterOrMarkScalar(char32_t scalar) { return inCategories(scalar, U_GC_L_MASK | U_GC_M_MASK); }

bool isSpaceSeparatorScalar(char32_t scalar) { return inCategories(scalar, U_GC_ZS_MASK); }

bool isWhiteSpaceScalar(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)) != 0; }

bool isAlphabeticScalar(char32_t scalar) { return u_isUAlphabetic(static_cast<UChar32>(scalar)) != 0; }

bool hasNumericTypeScalar(char32_t scalar)
{
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isEmojiScalar(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI) != 0; }

bool isEmojiPresentationScalar(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_PRESENTATION) != 0;
}

} // namespace lumora::text
