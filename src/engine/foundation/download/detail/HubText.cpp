/*
 * Handles UTF-8 text as views and bytes without any locale. decodeAt is the common base: it reads
 * one code point strictly, and validation, trimming and prefix cutting advance by the length it
 * returns. The functions that return views point into the caller's text, which must outlive them.
 */
#include "engine/foundation/download/detail/HubText.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace velquor::detail {

namespace {

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would exceed 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// The code point at `at` and its length, or none when malformed.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view text, std::size_t at)
{
    auto const lead = static_cast<unsigned char>(text[at]);
    auto const length = sequenceLength(lead);
    if (length == 0 || at + length > text.size()) {
        return std::nullopt;
    }
    if (length == 1) {
        return std::pair { char32_t(lead), std::size_t(1) };
    }
    // The mask keeps the payload bits of the lead. For E2 82 AC it leaves 0x2; the next bytes make
    // it 0x82 and then 0x20AC.
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t index = 1; index < length; ++index) {
        auto const next = static_cast<unsigned char>(text[at + index]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by length, this rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 that
    // three bytes must reach. Surrogates are rejected as well.
    static constexpr std::array<char32_t, 5> smallest { 0, 0, 0x80, 0x800, 0x10000 };
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return std::pair { value, length };
}

bool isWhitespace(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        auto decoded = decodeAt(bytes, at);
        if (!decoded) {
            return false;
        }
        at += decoded->second;
    }
    return true;
}

std::string_view trimmedWhitespace(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto decoded = decodeAt(text, start);
        if (!decoded || !isWhitespace(decoded->first)) {
            break;
        }
        start += decoded->second;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) {
            --begin;
        }
        auto decoded = decodeAt(text, begin);
        // The code point must end exactly at `end`. In "a", space, 0x80 the step back lands on the
        // space, whose length of 1 does not reach the end, so trimming stops and the stray byte
        // stays.
        if (!decoded || begin + decoded->second != end || !isWhitespace(decoded->first)) {
            break;
        }
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string asciiLowercase(std::string_view text)
{
    std::string lower(text);
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string_view firstCodePoints(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        auto decoded = decodeAt(text, at);
        // A malformed byte counts as one code point, so the loop still advances.
        at += decoded ? decoded->second : 1;
    }
    return text.substr(0, at);
}

} // namespace velquor::detail
