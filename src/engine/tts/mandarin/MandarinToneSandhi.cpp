#include "engine/tts/mandarin/MandarinToneSandhi.hpp"

#include <algorithm>

namespace velquor {

using Syllables = std::vector<MandarinPinyinNormalizer::Syllable>;

namespace {

// Every syllable of a run of two or more third tones in [from, to) but the last becomes tone 2.
void lowerThirdToneRuns(Syllables& syllables, std::size_t from, std::size_t to)
{
    std::size_t i = from;
    while (i < to) {
        if (syllables[i].tone != 3) {
            ++i;
            continue;
        }
        auto end = i;
        while (end < to && syllables[end].tone == 3)
            ++end;
        for (auto k = i; k + 1 < end; ++k)
            syllables[k].tone = 2;
        i = end;
    }
}

// The tone 一 takes before a syllable of `next` tone; its own tone 1 when none applies.
std::int64_t yiToneBefore(std::int64_t next)
{
    if (next >= 1 && next <= 3)
        return 4;
    if (next == 4)
        return 2;
    return 1;
}

} // namespace

void MandarinToneSandhi::apply(Syllables& syllables)
{
    if (syllables.size() < 2)
        return;
    // A rule writes only the syllable before the one it reads, so a forward walk reads every tone unchanged.
    for (std::size_t i = 1; i < syllables.size(); ++i) {
        auto& previous = syllables[i - 1];
        auto const current = syllables[i].tone;
        if (previous.base == "bu" && previous.tone == 4 && current == 4)
            previous.tone = 2;
        else if (previous.base == "yi" && previous.tone == 1)
            previous.tone = yiToneBefore(current);
    }
    lowerThirdToneRuns(syllables, 0, syllables.size());
}

void MandarinToneSandhiPOS::apply(
    Syllables& syllables, std::vector<WordRange> const& words, std::vector<std::string> const& tags)
{
    auto const n = static_cast<std::ptrdiff_t>(syllables.size());
    if (n < 2)
        return;
    // Ranges clipped to the sequence: only positions inside it are read or written.
    auto clipped = [n](WordRange const& word) {
        auto const lower = std::clamp<std::ptrdiff_t>(word.lowerBound, 0, n);
        auto const upper = std::clamp<std::ptrdiff_t>(word.upperBound, lower, n);
        return WordRange { lower, upper };
    };
    std::vector<std::ptrdiff_t> wordOf(static_cast<std::size_t>(n), -1);
    for (std::size_t w = 0; w < words.size(); ++w) {
        auto const range = clipped(words[w]);
        for (auto p = range.lowerBound; p < range.upperBound; ++p)
            wordOf[static_cast<std::size_t>(p)] = static_cast<std::ptrdiff_t>(w);
    }
    auto loneNumeral = [&](std::size_t position) {
        auto const w = wordOf[position];
        if (w < 0 || static_cast<std::size_t>(w) >= tags.size())
            return false;
        auto const& word = words[static_cast<std::size_t>(w)];
        return word.upperBound - word.lowerBound == 1 && tags[static_cast<std::size_t>(w)] == "m";
    };
    // Each rule reads only bases and the next tone, which a forward walk has not changed yet.
    for (std::size_t i = 0; i + 1 < syllables.size(); ++i) {
        auto& current = syllables[i];
        auto const& next = syllables[i + 1];
        if (current.base == "bu" && current.tone == 4 && next.tone == 4) {
            if (i == 0 || syllables[i - 1].base != next.base)
                current.tone = 2;
        } else if (current.base == "yi" && current.tone == 1 && !loneNumeral(i)) {
            current.tone = yiToneBefore(next.tone);
        }
    }
    for (auto const& word : words) {
        auto const range = clipped(word);
        lowerThirdToneRuns(
            syllables, static_cast<std::size_t>(range.lowerBound), static_cast<std::size_t>(range.upperBound));
    }
    for (std::size_t w = 0; w + 1 < words.size(); ++w) {
        auto const left = clipped(words[w]);
        auto const right = clipped(words[w + 1]);
        if (left.lowerBound == left.upperBound || right.lowerBound == right.upperBound)
            continue;
        auto& last = syllables[static_cast<std::size_t>(left.upperBound - 1)];
        if (last.tone == 3 && syllables[static_cast<std::size_t>(right.lowerBound)].tone == 3)
            last.tone = 2;
    }
}

} // namespace velquor
