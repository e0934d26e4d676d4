#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

struct DictionaryFilterResult {
    std::vector<std::string> words; // in list order
    std::vector<std::pair<std::string, std::string>> aliases; // (spoken form, term), sorted by spoken form

    friend bool operator==(DictionaryFilterResult const&, DictionaryFilterResult const&) = default;
};

// The terms and aliases the dictionary page shows for a search: everything for a blank query,
// otherwise what contains it ignoring case (a term; a spoken form or its term).
DictionaryFilterResult filterDictionary(
    std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases, std::string_view query);

} // namespace lumora
