/*
 * Turns one code point into one to four UTF-8 bytes, chosen by its size, and appends them to the
 * caller's string without checking for surrogates or values above 0x10FFFF.
 */
#pragma once

#include <cstdint>
#include <string>

namespace velquor::detail {

// Appends one Unicode scalar to UTF-8 text.
inline void appendUtf8(std::string& text, char32_t scalar)
{
    auto const c = static_cast<std::uint32_t>(scalar);
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives 0xE2 0x82 0xAC: the top 4 bits, then two groups of 6.
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace velquor::detail
