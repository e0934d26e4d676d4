/*
 * Draws the activity section: a segmented picker above either the history or the insights page.
 * The stored string passes through tabFrom, and the resulting tab picks the subtitle, the icon and
 * the page shown. The picker binding works on the strings of rawValue in both directions, so a
 * stored former label still selects the right segment.
 */
#include "ui/pages/activity/ActivityPage.hpp"

#include "platform/ui/Views.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/pages/activity/HistoryPage.hpp"
#include "ui/pages/activity/InsightsPage.hpp"

namespace lumora {

ActivityPage::Tab ActivityPage::tabFrom(std::string_view raw)
{
    if (raw == "insights" || raw == "Statistiques")
        return Tab::insights;
    return Tab::history; // "", "history", "Historique" and anything else
}

std::string_view ActivityPage::rawValue(Tab tab) { return tab == Tab::insights ? "insights" : "history"; }

ui::View ActivityPage::body() const
{
    bool const insights = tab() == Tab::insights;
    // Copied so that both closures hold the storage handle itself rather than a pointer to this
    // page.
    auto const stored = tabRawValue;
    // Reading never writes: a former label stays stored until a segment is chosen.
    ui::Binding<std::string> const selection([stored] { return std::string(rawValue(tabFrom(stored.get()))); },
        [stored](std::string chosen) { stored.set(std::string(rawValue(tabFrom(chosen)))); });
    auto const label = componentText("activity.picker.view");
    // The segment keys must equal the strings rawValue returns, or the current selection would
    // match no segment.
    auto const picker = ui::picker(label, selection,
        { { "history", componentText("nav.section.history") }, { "insights", componentText("nav.section.insights") } },
        ui::PickerStyle::segmented)
                            .accessibilityLabel(label)
                            .id("activity-tab");
    ui::View shown = insights ? ui::View(InsightsPage {}) : ui::View(HistoryPage {});
    return ProductPage { componentText("nav.section.activity"),
        componentText(insights ? "activity.subtitle.insights" : "activity.subtitle.history"),
        insights ? "chart.bar.xaxis" : "clock.arrow.circlepath", ui::emptyView(), ui::group({ picker, shown }) };
}

} // namespace lumora
