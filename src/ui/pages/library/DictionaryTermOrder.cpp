/*
 * Sorts and filters dictionary terms for display, and turns display rows into places in the sorted
 * list and back. A listing request filters the words, sorts the hits by cached collation keys and
 * builds one immutable set of matches, which later requests share until the query or the
 * dictionary changes. A listing adds just the starred places on top, so the shared matches are not
 * reordered when a star changes. Keys and row ids are pruned against the whole dictionary and not
 * against the hits, so narrowing a search leaves the ids alone.
 */
#include "ui/pages/library/DictionaryTermOrder.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "library/DictionaryFilter.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

DictionaryListing::DictionaryListing(std::shared_ptr<Matches const> matches, std::set<std::string> const& starred)
    : matches_(std::move(matches))
{
    // Few terms are starred: look each one up rather than every term in the set.
    for (auto const& term : starred) {
        // Equal terms sit at several places, and all of these count as starred; a starred term
        // that the search did not match gives an empty range.
        auto const [first, last] = matches_->positions.equal_range(term);
        for (auto it = first; it != last; ++it)
            starredAt_.push_back(it->second);
    }
    // The places arrive in the set's string order, while position() and rowOf() both need them
    // ascending for their binary searches.
    std::sort(starredAt_.begin(), starredAt_.end());
}

std::uint32_t DictionaryListing::position(std::size_t row) const
{
    if (row < starredAt_.size())
        return starredAt_[row];
    // The k-th term that is not starred sits past the j starred places before it, where j counts the starred places
    // with more than k unstarred places before them; starredAt_[j] - j grows with j.
    auto const k = row - starredAt_.size();
    // With stars at places 1 and 3 of five terms, row 3 has k = 1: the first star qualifies (1 - 0
    // <= 1), the second does not (3 - 1 > 1), so the place is 1 + 1 = 2.
    std::size_t low = 0, high = starredAt_.size();
    while (low < high) {
        auto const middle = low + (high - low) / 2;
        if (starredAt_[middle] - middle <= k)
            low = middle + 1;
        else
            high = middle;
    }
    return static_cast<std::uint32_t>(k + low);
}

std::size_t DictionaryListing::rowOf(std::uint32_t place) const
{
    auto const at = std::lower_bound(starredAt_.begin(), starredAt_.end(), place);
    if (at != starredAt_.end() && *at == place)
        return static_cast<std::size_t>(at - starredAt_.begin());
    // The inverse of position(): with stars at 1 and 3, place 2 has one star before it, so its row
    // is 2 + 2 - 1 = 3.
    return starredAt_.size() + place - static_cast<std::size_t>(at - starredAt_.begin());
}

std::optional<std::size_t> DictionaryListing::rowWithId(std::string const& id) const
{
    auto const found = matches_->idPositions.find(id);
    if (found == matches_->idPositions.end())
        return std::nullopt;
    auto const at = found->second;
    // A place past the terms belongs to a pronunciation; stars do not move those, so the place is
    // already the row.
    return at < matches_->terms.size() ? rowOf(at) : std::size_t { at };
}

std::vector<std::string> DictionaryListing::terms() const
{
    std::vector<std::string> result;
    result.reserve(termCount());
    for (std::size_t row = 0; row < termCount(); ++row)
        result.push_back(term(row));
    return result;
}

DictionaryTermOrder::DictionaryTermOrder(std::string localeId)
    : localeId_(std::move(localeId))
{
}

// Makes the key and the row id on first request. The reference outlives later insertions, since an
// unordered_map does not move its elements when it grows, but not the erasing of its term.
DictionaryTermOrder::Kept const& DictionaryTermOrder::keyOf(std::string const& term)
{
    auto found = keys_.find(term);
    if (found == keys_.end())
        found
            = keys_
                  .emplace(term,
                      Kept { text::localizedCaseInsensitiveSortKey(term, localeId_), "t" + std::to_string(nextId_++) })
                  .first;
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

std::string const& DictionaryTermOrder::aliasId(std::string const& spoken)
{
    auto found = aliasIds_.find(spoken);
    // Drawn from the same counter as the term ids but with another prefix, so both kinds can share
    // one id map.
    if (found == aliasIds_.end())
        found = aliasIds_.emplace(spoken, "p" + std::to_string(nextId_++)).first;
    return found->second;
}

void DictionaryTermOrder::keepAliases(std::map<std::string, std::string> const& aliases)
{
    for (auto const& alias : aliases)
        aliasId(alias.first);
    if (aliasIds_.size() > aliases.size())
        std::erase_if(aliasIds_, [&](auto const& entry) { return aliases.count(entry.first) == 0; });
}

std::vector<std::string> DictionaryTermOrder::sorted(std::vector<std::string> shown)
{
    std::vector<std::pair<std::string const*, std::string*>> byKey;
    byKey.reserve(shown.size());
    for (auto& term : shown)
        byKey.emplace_back(&keyOf(term).key, &term);
    // Pairs of pointers are sorted and the strings move once, at the end; stability keeps equal
    // keys in the order given.
    std::stable_sort(byKey.begin(), byKey.end(), [](auto const& a, auto const& b) { return *a.first < *b.first; });
    std::vector<std::string> result;
    result.reserve(byKey.size());
    for (auto const& entry : byKey)
        result.push_back(std::move(*entry.second));
    return result;
}

std::vector<std::string> DictionaryTermOrder::ordered(
    std::vector<std::string> shown, std::vector<std::string> const& words, std::set<std::string> const& starred)
{
    keep(words);
    auto result = sorted(std::move(shown));
    std::stable_partition(
        result.begin(), result.end(), [&](std::string const& term) { return starred.count(term) > 0; });
    return result;
}

void DictionaryTermOrder::watch(
    ui::Signal<std::vector<std::string>>& words, ui::Signal<std::map<std::string, std::string>>& aliases)
{
    // Watching the same pair again must not raise the flag, or the next listing would compare the
    // dictionary for nothing.
    if (watchedWords_ == &words && watchedAliases_ == &aliases)
        return;
    watchedWords_ = &words;
    watchedAliases_ = &aliases;
    *changed_ = true;
    // The handlers share the flag and do not capture `this`, so they depend on nothing else of
    // this object.
    auto const changed = changed_;
    wordsWatch_ = words.connect([changed](auto const&) { *changed = true; });
    aliasesWatch_ = aliases.connect([changed](auto const&) { *changed = true; });
}

DictionaryListing DictionaryTermOrder::listing(std::vector<std::string> const& words,
    std::map<std::string, std::string> const& aliases, std::string const& query, std::set<std::string> const& starred)
{
    // Unwatched, or told of a change: the dictionary is compared with the last listing's.
    bool const compare = !watchedWords_ || *changed_;
    *changed_ = false;
    if (!matches_ || query != query_ || (compare && (words != words_ || aliases != aliases_))) {
        if (compare && words != words_) {
            keep(words);
            words_ = words;
        }
        if (compare && aliases != aliases_) {
            keepAliases(aliases);
            aliases_ = aliases;
        }
        query_ = query;
        auto filtered = filterDictionary(words, aliases, query);
        auto matches = std::make_shared<DictionaryListing::Matches>();
        matches->terms = sorted(std::move(filtered.words));
        matches->termIds.reserve(matches->terms.size());
        for (std::uint32_t i = 0; i < matches->terms.size(); ++i) {
            matches->termIds.push_back(keyOf(matches->terms[i]).id);
            // Keyed by views into `terms`, which is complete by now: adding to it later could
            // leave them dangling.
            matches->positions.emplace(matches->terms[i], i);
        }
        matches->aliases = std::move(filtered.aliases);
        matches->aliasIds.reserve(matches->aliases.size());
        for (auto const& alias : matches->aliases)
            matches->aliasIds.push_back(aliasId(alias.first));
        // Views of the ids held above, which no longer move.
        matches->idPositions.reserve(matches->termIds.size() + matches->aliasIds.size());
        for (std::uint32_t i = 0; i < matches->termIds.size(); ++i)
            matches->idPositions.emplace(matches->termIds[i], i);
        // With 3 terms the first pronunciation gets 3 and the second 4, as rowWithId() expects.
        for (std::uint32_t i = 0; i < matches->aliasIds.size(); ++i)
            matches->idPositions.emplace(matches->aliasIds[i], static_cast<std::uint32_t>(matches->terms.size()) + i);
        // Listings handed out earlier keep the older matches alive through their own pointer.
        matches_ = std::move(matches);
    }
    return DictionaryListing(matches_, starred);
}

} // namespace lumora
