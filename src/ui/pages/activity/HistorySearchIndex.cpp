/*
 * Matches dictations against a case-folded query and gives their calendar day, keeping the folded
 * text, folded application name and day by entry id. Both lookups go through kept(), which works
 * an entry out on first use and again once it differs. Queries must first pass through
 * foldQuery(), so both sides are folded for the same locale.
 */
#include "ui/pages/activity/HistorySearchIndex.hpp"

#include "app/Transcript.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"

namespace lumora {

// The days are built from the member, since the parameter is already moved from; timeZoneId_ must
// therefore be declared before days_.
HistorySearchIndex::HistorySearchIndex(std::string localeId, std::string timeZoneId)
    : localeId_(std::move(localeId))
    , timeZoneId_(std::move(timeZoneId))
    , days_(activityCalendarDays(timeZoneId_))
{
}

std::string HistorySearchIndex::foldQuery(std::string_view query) const
{
    return text::FoldedText::foldNeedle(query, text::Folding::caseOnly, localeId_);
}

HistorySearchIndex::Kept& HistorySearchIndex::kept(Transcript const& entry)
{
    auto const* name = entry.targetApplication ? &entry.targetApplication->name : nullptr;
    auto it = entries_.find(entry.id);
    // Only what the kept values derive from is compared: a changed flag reuses them, a gained,
    // lost or renamed application does not.
    if (it != entries_.end() && it->second.text == entry.text && it->second.date == entry.date
        && (name ? it->second.name == *name : !it->second.name))
        return it->second;
    Kept fresh { entry.text, text::FoldedText(entry.text, text::Folding::caseOnly, localeId_), std::nullopt,
        std::nullopt, entry.date, days_.dayOf(entry.date) };
    if (name) {
        fresh.name = *name;
        fresh.foldedName.emplace(*name, text::Folding::caseOnly, localeId_);
    }
    return entries_.insert_or_assign(entry.id, std::move(fresh)).first->second;
}

bool HistorySearchIndex::matches(Transcript const& entry, std::string_view foldedQuery)
{
    auto const& k = kept(entry);
    // Text and name are searched apart, so no match spans both.
    return k.foldedText.findFolded(foldedQuery) || (k.foldedName && k.foldedName->findFolded(foldedQuery));
}

std::chrono::sys_days HistorySearchIndex::dayOf(Transcript const& entry) { return kept(entry).day; }

} // namespace lumora
