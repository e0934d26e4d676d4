/*
 * Makes one pass over the words and one over the aliases with a shared test built from the trimmed
 * query, then sorts the aliases it kept.
 */
#include "library/DictionaryFilter.hpp"

#include "library/LibraryText.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

DictionaryFilterResult filterDictionary(
    std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases, std::string_view query)
{
    auto const needle = library::trimmed(query);
    auto const locale = library::sortLocale();
    auto const matches = [&](std::string_view text) {
        return needle.empty() || text::containsInsensitive(text, needle, text::Folding::caseOnly, locale);
    };
    DictionaryFilterResult result;
    for (auto const& word : words) {
        if (matches(word)) {
            result.words.push_back(word);
        }
    }
    for (auto const& [spoken, term] : aliases) {
        if (matches(spoken) || matches(term)) {
            result.aliases.emplace_back(spoken, term);
        }
    }
    // The map yields its keys in byte order, where "Zoo" comes before "apple"; this puts them in
    // the order a reader expects.
    library::sortIgnoringCase(result.aliases,
        [](std::pair<std::string, std::string> const& alias) -> std::string_view { return alias.first; });
    return result;
}

} // namespace lumora
