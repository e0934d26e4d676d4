#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Environment.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/activity/ActivityFormatting.hpp"
#include "ui/pages/activity/HistorySearchIndex.hpp"

namespace lumora {

struct Transcript;

// The history tab: the dictations grouped by day, newest first, narrowed by the model's search text, an application
// and a flagged-only filter; a counter, the backup menu, and the last operation's outcome. The day titles and rows
// form one lazily built list, so only what is in view is built. The model comes from the environment.
struct HistoryPage {
    ui::State<std::string> selectedApplication { std::string("all") };
    ui::State<bool> flaggedOnly { false };
    ActivityCalendar calendar = ActivityCalendar::system();

    // The query as typed, the application key or "all", and the flag filter.
    struct Filters {
        std::string query;
        std::string application = "all";
        bool flaggedOnly = false;
        friend bool operator==(Filters const&, Filters const&) = default;
    };
    static bool matchesFilters(Transcript const& entry, Filters const& filters, HistorySearchIndex& index);
    static std::vector<Transcript const*> filteredHistory(
        std::vector<Transcript> const& history, Filters const& filters, HistorySearchIndex& index);
    // One choice per application key of the whole history, named after its oldest entry, sorted by name.
    static std::vector<ApplicationChoice> applicationChoices(
        std::vector<Transcript> const& history, std::string_view localeId);
    static std::string counterText(std::size_t count);

    ui::View body() const;

    // What the page worked out from the history and filters last time: a render whose inputs are unchanged (a
    // scroll, a row's own state) redoes none of it, and one where only flags changed keeps the application choices.
    // Kept as long as the page, or past it when a view above places one in the environment (keptHistoryWork): the
    // history shown again after another section then finds its entries folded and grouped already.
    struct Worked;
    static std::shared_ptr<Worked> newWorked();

private:
    // The page's own: what its controls do, and its worked-out part when none is placed above.
    struct Memo;
    static std::shared_ptr<Memo> newMemo();
    ui::State<std::shared_ptr<Memo>> memo_ { newMemo() };
};

inline ui::EnvironmentKey<std::shared_ptr<HistoryPage::Worked>> const keptHistoryWork { nullptr };

} // namespace lumora
