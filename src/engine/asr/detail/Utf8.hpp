#pragma once

#include <cstddef>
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

// The Unicode scalars of a UTF-8 text; a malformed sequence gives U+FFFD and moves one byte on.
inline std::vector<char32_t> unicodeScalars(std::string_view text)
{
    std::vector<char32_t> scalars;
    std::size_t i = 0;
    while (i < text.size()) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80  ? 1
            : lead >= 0xF0 && lead < 0xF8 ? 4
            : lead >= 0xE0 && lead < 0xF0 ? 3
            : lead >= 0xC2 && lead < 0xE0 ? 2
                                          : 0;
        char32_t scalar = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto const next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        if (!valid) {
            scalars.push_back(0xFFFD);
            ++i;
            continue;
        }
        scalars.push_back(scalar);
        i += length;
    }
    return scalars;
}

} // namespace velquor::detail
