/*
 * Checks how the stored default picks the activity page's tab, first through the plain tabFrom
 * function, then through a drawn page. The table fixes which text opens which tab, with history as
 * the answer for text it does not know. The page tests put a value in defaults_ before show, so
 * the first drawing already sees it.
 */
#include <gtest/gtest.h>

#include "HistoryFixture.hpp"
#include "platform/defaults/DefaultsValue.hpp"
#include "ui/pages/activity/ActivityPage.hpp"

// The activity section's tab: read from the defaults without writing them, stored only when chosen.

namespace lumora {
namespace {

struct TabCase {
    char const* name;
    std::string stored;
    ActivityPage::Tab tab;
};

class ActivityTab : public ::testing::TestWithParam<TabCase> { };

TEST_P(ActivityTab, ReadsTheStoredValue) { EXPECT_EQ(ActivityPage::tabFrom(GetParam().stored), GetParam().tab); }

// Former French labels still open their tab, but the match is exact on case: "Insights" falls back
// to history where "insights" does not.
INSTANTIATE_TEST_SUITE_P(Table, ActivityTab,
    ::testing::Values(TabCase { "empty", "", ActivityPage::Tab::history },
        TabCase { "history", "history", ActivityPage::Tab::history },
        TabCase { "insights", "insights", ActivityPage::Tab::insights },
        TabCase { "formerInsightsLabel", "Statistiques", ActivityPage::Tab::insights },
        TabCase { "formerHistoryLabel", "Historique", ActivityPage::Tab::history },
        TabCase { "otherCase", "Insights", ActivityPage::Tab::history },
        TabCase { "longText", std::string(10000, 'i'), ActivityPage::Tab::history }),
    [](auto const& info) { return std::string(info.param.name); });

class ActivityPageTest : public test::HistoryFixture { };

TEST_F(ActivityPageTest, AFormerLabelOpensItsTabAndStaysStoredUntilAChoice)
{
    defaults_.set("ui.activity.tab", std::string("Statistiques"));
    auto ui = show(ActivityPage {});
    EXPECT_EQ(ui.byId("activity-tab").value(), "insights");
    EXPECT_TRUE(ui.hasText("Ce que vos dictées vous font gagner, calculé sur cet appareil."));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "chart.bar.xaxis"; }));
    EXPECT_TRUE(ui.hasText("Pas encore de statistiques"));
    // Drawing the page must leave the former label in place; the selection below is what replaces
    // it.
    EXPECT_EQ(defaults_.stringForKey("ui.activity.tab"), "Statistiques");

    // The same inspector is read afterwards, with no second show, so the live page itself must
    // switch tabs.
    ui.byId("activity-tab").select("history");
    EXPECT_EQ(defaults_.stringForKey("ui.activity.tab"), "history");
    EXPECT_TRUE(ui.hasText("Toutes vos dictées, jour par jour, avec leurs actions."));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "clock.arrow.circlepath"; }));
    EXPECT_TRUE(ui.hasText("Aucune dictée pour l’instant"));
}

TEST_F(ActivityPageTest, AValueOfAnotherTypeReadsHistory)
{
    // An integer under the key offers no text to map, and the picker must still settle on history.
    defaults_.set("ui.activity.tab", DefaultsValue(std::int64_t { 2 }));
    auto ui = show(ActivityPage {});
    EXPECT_EQ(ui.byId("activity-tab").value(), "history");
}

} // namespace
} // namespace lumora
