#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumora {

// The order the dictionary page lists terms in: starred terms first, then by the locale's collation ignoring case,
// terms that compare equal in their stored order. Each term's collation key is made once and kept while the term
// is in the dictionary, so that a keystroke in the search sorts without collating again. Main actor only.
class DictionaryTermOrder {
public:
    explicit DictionaryTermOrder(std::string localeId);

    // `shown` (terms of `words`, in stored order) sorted; keys of terms no longer in `words` are dropped.
    std::vector<std::string> ordered(
        std::vector<std::string> shown, std::vector<std::string> const& words, std::set<std::string> const& starred);

    std::string const& localeId() const { return localeId_; }
    std::size_t keptKeys() const { return keys_.size(); }

private:
    std::string const& keyOf(std::string const& term);
    void keep(std::vector<std::string> const& words);

    std::string localeId_;
    std::unordered_map<std::string, std::string> keys_; // term text -> collation key
};

} // namespace lumora
