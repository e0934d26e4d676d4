/*
 * Decodes and encodes single UTF-8 scalars and builds the trimming and numeric tests on top of
 * that. The other functions that read text go through decodeScalarAt, so they agree on where an
 * ill-formed sequence ends. Trimming takes the set of scalars to remove as a predicate and returns
 * a view into the caller's text, which must outlive it.
 */
#include "engine/tts/text/detail/TextScalars.hpp"

#include "platform/text/ScalarProperties.hpp"

namespace velquor::detail {
namespace {

constexpr char32_t scalarReplacement = U'\uFFFD';

// Continuation bytes have the form 10xxxxxx.
bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The tab is a control character, not a space separator, so it's tested by itself.
bool isBlankScalar(char32_t scalar) { return scalar == U'\t' || lumora::text::isSpaceSeparatorScalar(scalar); }

} // namespace

DecodedScalar decodeScalarAt(std::string_view text, std::size_t offset)
{
    auto const lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80) {
        return { lead, 1 };
    }
    std::size_t length = 0;
    char32_t scalar = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0F;
        // After E0 a second byte below A0 would encode a value under U+0800, which fits in two
        // bytes; after ED one above 9F would give a surrogate.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // A stray continuation byte or an impossible lead takes one byte, so decoding resumes at
        // the next.
        return { scalarReplacement, 1 };
    }
    // An ill-formed sequence reads as one U+FFFD for its longest well-formed start, as ICU reads it.
    std::size_t taken = 1;
    while (taken < length && offset + taken < text.size()) {
        auto const byte = static_cast<unsigned char>(text[offset + taken]);
        if (taken == 1 ? (byte < low || byte > high) : !isContinuationByte(byte)) {
            break;
        }
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC,
        // the euro sign.
        scalar = (scalar << 6) | (byte & 0x3F);
        ++taken;
    }
    // E2 82 followed by "A" gives U+FFFD with length 2, and "A" is read next as itself.
    if (taken < length) {
        return { scalarReplacement, taken };
    }
    return { scalar, length };
}

std::optional<char32_t> firstScalar(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    return decodeScalarAt(text, 0).scalar;
}

std::string encodedScalar(char32_t scalar)
{
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        scalar = scalarReplacement;
    }
    std::string bytes;
    if (scalar < 0x80) {
        bytes.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        bytes.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        bytes.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        bytes.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        bytes.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        bytes.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        bytes.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        bytes.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
    return bytes;
}

namespace {

// Returns the part of the text between the first and the last scalar that the predicate rejects,
// or an empty view when it accepts them all.
template <typename Trimmed>
std::string_view trimmedScalars(std::string_view text, Trimmed trimmed)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto const decoded = decodeScalarAt(text, begin);
        if (!trimmed(decoded.scalar)) {
            break;
        }
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Back to the lead byte of the last scalar; a stray continuation byte stands alone.
        std::size_t start = end - 1;
        // A scalar has at most four bytes, so the walk back stops there, and it doesn't enter the
        // part already trimmed at the front.
        while (start > begin && end - start < 4 && isContinuationByte(static_cast<unsigned char>(text[start]))) {
            --start;
        }
        auto decoded = decodeScalarAt(text, start);
        // The sequence found must end exactly at `end`. For "A" followed by a lone 80 the walk
        // reaches "A", whose length 1 falls short, so the last byte is judged alone as U+FFFD.
        if (start + decoded.length != end) {
            start = end - 1;
            decoded = decodeScalarAt(text, start);
        }
        if (!trimmed(decoded.scalar)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace

std::string_view trimmedBlanks(std::string_view text) { return trimmedScalars(text, isBlankScalar); }

std::string_view trimmedWhitespaceAndNewlines(std::string_view text)
{
    return trimmedScalars(text, lumora::text::isWhiteSpaceScalar);
}

bool isNumericCharacter(std::string_view character)
{
    auto const scalar = firstScalar(character);
    return scalar && lumora::text::hasNumericTypeScalar(*scalar);
}

bool containsNumericScalar(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        auto const decoded = decodeScalarAt(text, at);
        if (lumora::text::hasNumericTypeScalar(decoded.scalar)) {
            return true;
        }
        at += decoded.length;
    }
    return false;
}

} // namespace velquor::detail
