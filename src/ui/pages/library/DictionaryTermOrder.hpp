#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/Signal.hpp"

namespace lumora {

// What the dictionary page lists for one search: the matching terms in order, then the matching pronunciations,
// each with a short row id that stays the same while its term or spoken form exists.
class DictionaryListing {
public:
    // The search's matches, collated once for as long as the dictionary and the search stay the same.
    struct Matches {
        std::vector<std::string> terms; // collation order, equal terms in stored order
        std::vector<std::string> termIds;
        std::vector<std::pair<std::string, std::string>> aliases; // (spoken form, term), as the filter orders them
        std::vector<std::string> aliasIds;
        std::unordered_multimap<std::string_view, std::uint32_t> positions; // term -> its places in `terms`
        // Row id -> its place in `terms`, or the number of terms plus its place in `aliases`.
        std::unordered_map<std::string_view, std::uint32_t> idPositions;
    };

    DictionaryListing(std::shared_ptr<Matches const> matches, std::set<std::string> const& starred);

    std::size_t termCount() const { return matches_->terms.size(); }
    std::size_t aliasCount() const { return matches_->aliases.size(); }
    std::string const& term(std::size_t row) const { return matches_->terms[position(row)]; }
    std::string const& termId(std::size_t row) const { return matches_->termIds[position(row)]; }
    bool starred(std::size_t row) const { return row < starredAt_.size(); }
    std::pair<std::string, std::string> const& alias(std::size_t i) const { return matches_->aliases[i]; }
    std::string const& aliasId(std::size_t i) const { return matches_->aliasIds[i]; }
    // The row (terms, then pronunciations) with this id, if any.
    std::optional<std::size_t> rowWithId(std::string const& id) const;
    std::vector<std::string> terms() const;

private:
    // The place in `terms` of the term listed at `row`, and the row listing the term at `place`: worked out from the
    // starred places alone, so that starring a term costs the stars, not the whole dictionary.
    std::uint32_t position(std::size_t row) const;
    std::size_t rowOf(std::uint32_t place) const;

    std::shared_ptr<Matches const> matches_;
    std::vector<std::uint32_t> starredAt_; // places of the starred matches, ascending: the first rows
};

// The order the dictionary page lists terms in: starred terms first, then by the locale's collation ignoring case,
// terms that compare equal in their stored order. Each term's collation key is made once and kept while the term
// is in the dictionary, so that a keystroke in the search sorts without collating again; the last search's matches
// are kept, so that starring a term only moves it. Main actor only.
class DictionaryTermOrder {
public:
    explicit DictionaryTermOrder(std::string localeId);

    // `shown` (terms of `words`, in stored order) sorted; keys of terms no longer in `words` are dropped.
    std::vector<std::string> ordered(
        std::vector<std::string> shown, std::vector<std::string> const& words, std::set<std::string> const& starred);
    // What the page lists for `query` (the dictionary filter's matches).
    DictionaryListing listing(std::vector<std::string> const& words, std::map<std::string, std::string> const& aliases,
        std::string const& query, std::set<std::string> const& starred);

    // Follows the dictionary's own change signals: until one of them fires, a listing takes the terms and
    // pronunciations it is given for those of the last listing without comparing them, so that a star or a keystroke
    // does not walk the whole dictionary.
    void watch(ui::Signal<std::vector<std::string>>& words, ui::Signal<std::map<std::string, std::string>>& aliases);

    std::string const& localeId() const { return localeId_; }
    std::size_t keptKeys() const { return keys_.size(); }

private:
    struct Kept {
        std::string key;
        std::string id;
    };
    Kept const& keyOf(std::string const& term);
    void keep(std::vector<std::string> const& words);
    std::string const& aliasId(std::string const& spoken);
    void keepAliases(std::map<std::string, std::string> const& aliases);
    std::vector<std::string> sorted(std::vector<std::string> shown);

    std::string localeId_;
    std::unordered_map<std::string, Kept> keys_; // term text -> collation key and row id
    std::unordered_map<std::string, std::string> aliasIds_; // spoken form -> row id
    std::uint64_t nextId_ = 0;
    // The last listing's inputs and matches.
    std::vector<std::string> words_;
    std::map<std::string, std::string> aliases_;
    std::string query_;
    std::shared_ptr<DictionaryListing::Matches const> matches_;
    void const* watchedWords_ = nullptr;
    void const* watchedAliases_ = nullptr;
    std::shared_ptr<bool> changed_ = std::make_shared<bool>(true); // since the last listing, while watched
    ui::Connection wordsWatch_, aliasesWatch_;
};

} // namespace lumora
