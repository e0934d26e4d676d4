#include "ui/shell/PaletteMatcher.hpp"

#include <algorithm>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

PaletteMatcher::PaletteMatcher(std::vector<std::string> const& titles, std::string language)
    : language_(std::move(language))
    , turkic_(language_ == "tr" || language_ == "az" || language_.starts_with("tr-") || language_.starts_with("tr_")
          || language_.starts_with("az-") || language_.starts_with("az_"))
{
    titles_.reserve(titles.size());
    for (auto const& title : titles) {
        auto folded = text::foldCase(title, language_);
        auto boundaries = text::characterBoundaries(folded);
        titles_.push_back({ std::move(folded), std::move(boundaries) });
    }
}

std::string PaletteMatcher::foldedQuery(std::string_view query) const
{
    // ASCII folds to its lower case in every language but the Turkic ones: no Unicode work per keystroke.
    if (!turkic_
        && std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lowered(query);
        for (auto& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lowered;
    }
    return text::foldCase(query, language_);
}

bool PaletteMatcher::matches(std::size_t title, std::string_view foldedQuery) const
{
    if (foldedQuery.empty() || title >= titles_.size())
        return false;
    auto const& entry = titles_[title];
    std::string_view const haystack = entry.folded;
    auto const onBoundary = [&](std::size_t offset) {
        return std::binary_search(entry.boundaries.begin(), entry.boundaries.end(), offset);
    };
    // A match must start and end between characters: "e" is not found in "e" + a combining accent.
    for (auto at = haystack.find(foldedQuery); at != std::string_view::npos; at = haystack.find(foldedQuery, at + 1)) {
        if (onBoundary(at) && onBoundary(at + foldedQuery.size()))
            return true;
    }
    return false;
}

} // namespace lumora
