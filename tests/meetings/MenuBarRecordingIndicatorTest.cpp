/*
 * Checks that the recording indicator puts at most one item in the status bar, and that its
 * visibility follows what the bar has really placed, not merely a call to show(). The fixture ties
 * one indicator to one bar. Tests drive the indicator and read the outcome from `bar.placed` or
 * from a view drawn over the bar.
 */
#include "meetings/MenuBarRecordingIndicator.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using Shown = appkit::StatusBar::Shown;

class MenuBarRecordingIndicatorTest : public ::testing::Test {
protected:
    appkit::StatusBar bar;
    // Holds on to `bar`, so it stays declared after it: members are built in order and destroyed
    // in reverse.
    MenuBarRecordingIndicator indicator { bar };
};

TEST_F(MenuBarRecordingIndicatorTest, ShowsOneRecItemNamingTheMeetingAndItsSourceUntilHidden)
{
    EXPECT_FALSE(indicator.isVisible());
    indicator.show(MeetingSource::microphoneAndSystemAudio, "Point hebdo");
    EXPECT_TRUE(indicator.isVisible());
    ASSERT_EQ(bar.placed->size(), 1u);
    EXPECT_EQ(bar.placed->front().title, "● REC");
    EXPECT_EQ(bar.placed->front().toolTip, "Orvalin enregistre « Point hebdo » (Micro et audio système).");

    // The call is ignored as a whole while an item is up: the tooltip keeps the first meeting and
    // its source.
    indicator.show(MeetingSource::systemAudio, "Autre réunion");
    ASSERT_EQ(bar.placed->size(), 1u) << "a second show adds nothing";
    EXPECT_EQ(bar.placed->front().toolTip, "Orvalin enregistre « Point hebdo » (Micro et audio système).");

    indicator.hide();
    EXPECT_FALSE(indicator.isVisible());
    EXPECT_TRUE(bar.placed->empty());
    indicator.hide(); // nothing shown: nothing happens
    EXPECT_FALSE(indicator.isVisible());
}

TEST_F(MenuBarRecordingIndicatorTest, AnItemTheBarHasNoRoomForIsNotVisible)
{
    struct Row {
        char const* name;
        std::optional<std::size_t> room;
        int itemsBefore;
        bool visible;
    };
    Row const rows[] = {
        { "no limit", std::nullopt, 3, true },
        { "room for it", 2, 1, true },
        { "no room at all", 0, 0, false },
        { "the bar is full of others", 2, 2, false },
    };
    for (auto const& row : rows) {
        // Hides the fixture's bar, so a row starts with no items and its own room.
        appkit::StatusBar bar;
        bar.setRoom(row.room);
        std::vector<std::shared_ptr<appkit::StatusItem>> others;
        for (int i = 0; i < row.itemsBefore; ++i) {
            others.push_back(bar.statusItem());
        }
        MenuBarRecordingIndicator indicator(bar);
        indicator.show(MeetingSource::systemAudio, "Point hebdo");
        EXPECT_EQ(indicator.isVisible(), row.visible) << row.name;
        others.clear();
        // No second show() is needed. A room of 0 still keeps the item out; nullopt differs from
        // 0, so it counts as room.
        EXPECT_EQ(indicator.isVisible(), row.room != std::optional<std::size_t>(0))
            << row.name << ": placed once the others went, if the bar has room at all";
    }
}

TEST_F(MenuBarRecordingIndicatorTest, TheBarShowsThePlacedItemsWithTheirTooltips)
{
    ui::ViewGraph graph(appkit::StatusBarItemsView { &bar });
    ui::Inspector page(graph);
    EXPECT_FALSE(page.hasText("● REC"));
    indicator.show(MeetingSource::microphoneAndSystemAudio, "Point hebdo");
    auto const item = page.byText("● REC");
    EXPECT_EQ(item.help(), "Orvalin enregistre « Point hebdo » (Micro et audio système).");
    indicator.hide();
    EXPECT_FALSE(page.hasText("● REC"));
}

} // namespace
} // namespace lumora
