#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/text/FoldedText.hpp"
#include "platform/text/LocalCalendarDays.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

struct Transcript;

// What the history's search and grouping work out per entry, kept by entry id for as long as the entry's text,
// application name and date stay the same: a search keystroke then folds only the query. Main thread.
class HistorySearchIndex {
public:
    HistorySearchIndex(std::string localeId, std::string timeZoneId);

    // The query folded once, to test many entries with.
    std::string foldQuery(std::string_view query) const;
    // Whether the entry's text or its application's name contains the folded query, ignoring letter case by the
    // locale's rules, on whole characters: the answer of a case-insensitive containment test made afresh.
    bool matches(Transcript const& entry, std::string_view foldedQuery);
    // The entry's local calendar day.
    std::chrono::sys_days dayOf(Transcript const& entry);
    std::chrono::sys_days dayOf(Date date) const { return days_.dayOf(date); }

    std::string const& localeId() const { return localeId_; }
    std::string const& timeZoneId() const { return timeZoneId_; }

private:
    struct Kept {
        std::string text;
        text::FoldedText foldedText;
        std::optional<std::string> name;
        std::optional<text::FoldedText> foldedName;
        std::chrono::system_clock::time_point date;
        std::chrono::sys_days day;
    };
    Kept& kept(Transcript const& entry);

    std::string localeId_;
    std::string timeZoneId_;
    text::LocalCalendarDays days_;
    std::unordered_map<UUID, Kept> entries_;
};

} // namespace lumora
