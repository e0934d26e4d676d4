#include "ui/pages/library/DictionaryTermOrder.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/text/TextFolding.hpp"

namespace lumora {

DictionaryTermOrder::DictionaryTermOrder(std::string localeId)
    : localeId_(std::move(localeId))
{
}

std::string const& DictionaryTermOrder::keyOf(std::string const& term)
{
    auto found = keys_.find(term);
    if (found == keys_.end())
        found = keys_.emplace(term, text::localizedCaseInsensitiveSortKey(term, localeId_)).first;
    return found->second;
}

void DictionaryTermOrder::keep(std::vector<std::string> const& words)
{
    for (auto const& word : words)
        keyOf(word);
    // Every term now has its key, so more keys than terms means some belong to terms that are gone.
    if (keys_.size() <= words.size())
        return;
    std::set<std::string_view> const present(words.begin(), words.end());
    std::erase_if(keys_, [&](auto const& entry) { return present.count(entry.first) == 0; });
}

std::vector<std::string> DictionaryTermOrder::ordered(
    std::vector<std::string> shown, std::vector<std::string> const& words, std::set<std::string> const& starred)
{
    keep(words);
    struct Sorted {
        bool starred;
        std::string const* key;
        std::string* term;
    };
    std::vector<Sorted> sorted;
    sorted.reserve(shown.size());
    for (auto& term : shown)
        sorted.push_back({ starred.count(term) > 0, &keyOf(term), &term });
    std::stable_sort(sorted.begin(), sorted.end(), [](Sorted const& a, Sorted const& b) {
        if (a.starred != b.starred)
            return a.starred;
        return *a.key < *b.key;
    });
    std::vector<std::string> result;
    result.reserve(sorted.size());
    for (auto const& entry : sorted)
        result.push_back(std::move(*entry.term));
    return result;
}

} // namespace lumora
