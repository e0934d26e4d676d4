#include "platform/text/FoldedText.hpp"

#include <algorithm>

#include "platform/text/Characters.hpp"

namespace lumora::text {

namespace {

std::string foldedWith(std::string_view text, Folding folding, std::string_view localeId)
{
    return folding == Folding::caseAndDiacritics ? foldCaseAndDiacritics(text, localeId) : foldCase(text, localeId);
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
