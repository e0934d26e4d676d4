#pragma once

#include "engine/tts/mandarin/MandarinPinyinNormalizer.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor {

namespace MandarinBopomofoMap {

// The punctuation characters the Mandarin voice's vocabulary accepts.
std::set<std::string> const& allowedPunctuation();

// The initial and final tables, (pinyin, symbol) pairs: the characters a bopomofo token may use.
std::vector<std::pair<std::string, std::string>> const& initials();
std::vector<std::pair<std::string, std::string>> const& finals();

// A syllable's symbols: initial, final, ㄦ when erhua, then the tone digit when 1 to 5. None when it cannot be
// written.
std::optional<std::string> encode(std::string_view syllable, std::int64_t tone, bool erhua);

} // namespace MandarinBopomofoMap

namespace MandarinErhua {

// Folds each "er" into the syllable before it (walking from the end), which then carries the erhua flag. An "er" in the
// third or fourth tone (二, 耳) stays a syllable of its own.
void merge(std::vector<MandarinPinyinNormalizer::Syllable>& syllables);

} // namespace MandarinErhua

} // namespace velquor
