#pragma once

#include "engine/tts/mandarin/MandarinPinyinNormalizer.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace velquor {

namespace MandarinToneSandhi {

// Rewrites the tones of 不, 一 and runs of third tones in place; bases and erhua flags are never touched.
void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables);

} // namespace MandarinToneSandhi

namespace MandarinToneSandhiPOS {

// A word's syllable positions [lowerBound, upperBound).
struct WordRange {
    std::ptrdiff_t lowerBound = 0;
    std::ptrdiff_t upperBound = 0;
};

// The same rules with word context: 不 between two equal syllables keeps its tone, a lone 一 tagged "m" keeps its
// tone, and third-tone runs are read within and then across words. Positions outside the sequence are never read or
// written; a word without a tag is not "m".
void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables, std::vector<WordRange> const& words,
    std::vector<std::string> const& tags);

} // namespace MandarinToneSandhiPOS

} // namespace velquor
