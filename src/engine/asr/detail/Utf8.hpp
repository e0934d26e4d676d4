#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::detail {

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte, so malformed text still moves on).
inline std::size_t utf8SequenceLength(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    return lead >= 0xC0 ? 2 : 1;
}

// The Unicode scalars of a UTF-8 text. Each maximal ill-formed subpart (a stray byte, or the longest prefix of a
// well-formed sequence that is cut short) gives one U+FFFD, as the platform's decoders do: C3 gives one, E2 82 one,
// and an overlong, surrogate or out-of-range lead byte one per byte.
inline std::vector<char32_t> unicodeScalars(std::string_view text)
{
    std::vector<char32_t> scalars;
    scalars.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            scalars.push_back(lead);
            ++i;
            continue;
        }
        std::size_t const length = lead >= 0xC2 && lead < 0xE0 ? 2
            : lead >= 0xE0 && lead < 0xF0                      ? 3
            : lead >= 0xF0 && lead < 0xF5                      ? 4
                                                               : 0;
        // The second byte's range is what rules out overlong forms, surrogates and scalars past U+10FFFF.
        unsigned char const low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned char const high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        char32_t scalar = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        std::size_t taken = 1;
        while (length > 0 && taken < length && i + taken < text.size()) {
            auto const next = static_cast<unsigned char>(text[i + taken]);
            bool const fits = taken == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
            if (!fits) {
                break;
            }
            scalar = (scalar << 6) | (next & 0x3F);
            ++taken;
        }
        scalars.push_back(length > 0 && taken == length ? scalar : char32_t(0xFFFD));
        i += taken;
    }
    return scalars;
}

// Appends one scalar as UTF-8.
inline void appendUtf8(std::string& text, char32_t scalar)
{
    if (scalar < 0x80) {
        text += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        text += static_cast<char>(0xC0 | (scalar >> 6));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        text += static_cast<char>(0xE0 | (scalar >> 12));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (scalar >> 18));
        text += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Bytes decoded as UTF-8 with every maximal ill-formed subpart replaced by U+FFFD, appended to `text`.
inline void appendDecodedUtf8(std::string& text, std::string_view bytes)
{
    for (char32_t const scalar : unicodeScalars(bytes)) {
        appendUtf8(text, scalar);
    }
}

} // namespace velquor::detail
