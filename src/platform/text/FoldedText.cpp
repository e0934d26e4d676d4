#include "platform/text/FoldedText.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/text/Characters.hpp"

namespace lumora::text {

namespace {

std::string foldedWith(std::string_view text, Folding folding, std::string_view localeId)
{
    return folding == Folding::caseAndDiacritics ? foldCaseAndDiacritics(text, localeId) : foldCase(text, localeId);
}

// The code point of a character of two UTF-8 bytes from U+0080 to U+02FF (Latin letters and signs, which stand
// alone), or 0.
char32_t twoByteLatin(std::string_view character)
{
    if (character.size() != 2) {
        return 0;
    }
    auto const lead = static_cast<unsigned char>(character[0]);
    auto const trail = static_cast<unsigned char>(character[1]);
    if (lead < 0xC2 || lead > 0xCB || (trail & 0xC0) != 0x80) {
        return 0;
    }
    return static_cast<char32_t>(((lead & 0x1F) << 6) | (trail & 0x3F));
}

// Their folded forms without locale, made once: accented letters are most of what Latin-script texts hold beyond
// ASCII, and folding each through ICU again would cost a normalisation per letter.
std::string const& foldedLatin(char32_t codePoint, Folding folding)
{
    constexpr std::size_t count = 0x300 - 0x80;
    static std::array<std::array<std::string, count>, 2> tables;
    static std::once_flag made;
    std::call_once(made, [] {
        for (std::size_t i = 0; i < count; ++i) {
            auto const point = static_cast<unsigned>(0x80 + i);
            char const bytes[] = { static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F)) };
            std::string_view const character(bytes, 2);
            tables[0][i] = foldCase(character);
            tables[1][i] = foldCaseAndDiacritics(character);
        }
    });
    return tables[folding == Folding::caseAndDiacritics ? 1 : 0][codePoint - 0x80];
}

} // namespace

FoldedText::FoldedText(std::string_view text, Folding folding, std::string_view localeId)
    : folding_(folding)
    , localeId_(localeId)
    , originalStarts_(text::characterBoundaries(text))
{
    // Most characters are single ASCII bytes: fold those here rather than through ICU one by one.
    auto const asciiFoldsToLower = foldCase("I", localeId) == "i";
    folded_.reserve(text.size());
    foldedStarts_.reserve(originalStarts_.size());
    for (std::size_t i = 0; i + 1 < originalStarts_.size(); ++i) {
        foldedStarts_.push_back(folded_.size());
        auto const character = text.substr(originalStarts_[i], originalStarts_[i + 1] - originalStarts_[i]);
        auto const byte = static_cast<unsigned char>(character.front());
        if (asciiFoldsToLower && character.size() == 1 && byte < 0x80) {
            folded_.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : character.front());
        } else if (auto const latin = localeId_.empty() ? twoByteLatin(character) : 0) {
            folded_ += foldedLatin(latin, folding_);
        } else {
            folded_ += foldedWith(character, folding_, localeId_);
        }
    }
    foldedStarts_.push_back(folded_.size());
}

std::string FoldedText::foldNeedle(std::string_view needle, Folding folding, std::string_view localeId)
{
    return foldedWith(needle, folding, localeId);
}

std::optional<TextRange> FoldedText::find(std::string_view needle, std::size_t from) const
{
    return findFolded(foldedWith(needle, folding_, localeId_), from);
}

std::optional<TextRange> FoldedText::findFolded(std::string_view foldedNeedle, std::size_t from) const
{
    if (foldedNeedle.empty()) {
        return std::nullopt;
    }
    auto const first = std::lower_bound(originalStarts_.begin(), originalStarts_.end(), from) - originalStarts_.begin();
    if (static_cast<std::size_t>(first) >= foldedStarts_.size()) {
        return std::nullopt;
    }
    for (auto at = folded_.find(foldedNeedle, foldedStarts_[static_cast<std::size_t>(first)]); at != std::string::npos;
         at = folded_.find(foldedNeedle, at + 1)) {
        auto const end = at + foldedNeedle.size();
        // Characters that fold to nothing stay outside the range: the start is the last character starting
        // at `at`, the end the first character starting at `end`.
        auto const startAfter = std::upper_bound(foldedStarts_.begin(), foldedStarts_.end(), at);
        auto const endAt = std::lower_bound(foldedStarts_.begin(), foldedStarts_.end(), end);
        if (startAfter == foldedStarts_.begin() || *(startAfter - 1) != at || endAt == foldedStarts_.end()
            || *endAt != end) {
            continue;
        }
        auto const startIndex = static_cast<std::size_t>(startAfter - 1 - foldedStarts_.begin());
        auto const endIndex = static_cast<std::size_t>(endAt - foldedStarts_.begin());
        if (originalStarts_[startIndex] < from) {
            continue;
        }
        return TextRange { originalStarts_[startIndex], originalStarts_[endIndex] };
    }
    return std::nullopt;
}

} // namespace lumora::text
