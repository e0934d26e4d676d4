#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velquor::MandarinPinyinNormalizer {

// One pinyin syllable: letters without tone marks ("v" for ü), a tone 1 to 5 (5 neutral), and whether a following
// "er" has been folded into it.
struct Syllable {
    std::string base;
    std::int64_t tone = 5;
    bool erhua = false;

    // Bases compare under canonical equivalence.
    friend bool operator==(Syllable const& a, Syllable const& b);
};

// Tone-mark pinyin ("zhōng") to a syllable; characters outside the tone-mark table pass through unchanged.
Syllable normalize(std::string_view pinyin);

// Digit-form pinyin ("zhong1", "LÜ4") to a syllable; none unless it is letters a to z or ü and one final tone digit 1
// to 5.
std::optional<Syllable> parseDigitForm(std::string_view pinyin);

} // namespace velquor::MandarinPinyinNormalizer
