#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Finds a query in a fixed list of titles as a case-insensitive search on whole characters in one language
// would (case folded, accents kept), with the titles folded once: only the query is folded per search, so a
// keystroke costs a fold and one byte search per title.
class PaletteMatcher {
public:
    PaletteMatcher(std::vector<std::string> const& titles, std::string language);

    std::string const& language() const { return language_; }
    std::size_t size() const { return titles_.size(); }
    // The query as the search compares it; empty when nothing can match.
    std::string foldedQuery(std::string_view query) const;
    bool matches(std::size_t title, std::string_view foldedQuery) const;

private:
    struct Title {
        std::string folded;
        std::vector<std::size_t> boundaries; // character boundaries of `folded`, ascending
    };
    std::vector<Title> titles_;
    std::string language_;
    bool turkic_ = false;
};

} // namespace lumora
