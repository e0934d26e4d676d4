#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Snippet.hpp"

namespace lumora {

// The built-in pack for developers: a technical vocabulary, the aliases that turn recognised
// spellings into it, and snippet templates.
std::span<std::string_view const> developerVocabulary(); // 74 terms
std::span<std::pair<std::string_view, std::string_view> const> developerAliases(); // 45 (spoken, written)
struct DeveloperSnippetTemplate {
    std::string_view trigger;
    std::string_view content;
};
std::span<DeveloperSnippetTemplate const> developerSnippetPack(); // 4

struct DeveloperPackCounts {
    std::size_t terms = 0;
    std::size_t aliases = 0;
    std::size_t snippets = 0;

    friend bool operator==(DeveloperPackCounts const&, DeveloperPackCounts const&) = default;
};

// Merges the pack into the lists without replacing anything the user has (terms, alias keys and
// snippet triggers compare ignoring case), then sorts the words and, when included, the snippets.
DeveloperPackCounts mergeDeveloperPacks(std::vector<std::string>& words, std::map<std::string, std::string>& aliases,
    std::vector<Snippet>& snippets, bool includeSnippets);

} // namespace lumora
