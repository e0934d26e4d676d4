/*
 * Checks the settings pages' column layout from arithmetic to markup. SettingsPageMetrics turns a
 * page width into insets and a plan, and SettingsColumnsLayout turns a plan and group heights into
 * frames; both are tested as plain functions with tables of numbers. The remaining tests give
 * SettingsColumns blocks of known height, pass the plan through the environment, and compare the
 * measured frames or the order of the rendered HTML. The same packing rules should show in the
 * tables and in the view layer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/settings/SettingsColumns.hpp"
#include "ui/pages/settings/SettingsColumnsLayout.hpp"
#include "ui/pages/settings/SettingsPageMetrics.hpp"

// The settings pages' masonry: the plan from the width, the column each group takes, and the page's columns.

namespace lumora::test {
namespace {

using Item = SettingsColumnsLayout::Item;

// Two columns of 640 with a gutter of 28 and 20 between rows. The second column therefore starts
// at x = 668, and a group across both is 1308 wide.
SettingsLayoutPlan const twoWide { 2, 640, 28, 20 };

TEST(SettingsPageMetrics, FollowTheWidthAtEachBoundary)
{
    struct Case {
        char const* name;
        double width;
        double inset, maximum, content, side;
        int columns;
        double columnWidth;
        bool compact;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // Content is the width less the inset, held between 0 and the maximum, and the side padding is
    // half the inset. At 1140 the content is 1068, so two columns get (1068 - 28) / 2 = 520 each;
    // one point less gives a single column. At 1800 the same sum gives 646, which is cut to 640. A
    // width that is not a number counts as 0.
    for (auto const& c : {
             Case { "w500", 500, 40, 1040, 460, 20, 1, 460, true },
             Case { "w559", 559, 40, 1040, 519, 20, 1, 519, true },
             Case { "w560", 560, 40, 1040, 520, 20, 1, 520, false },
             Case { "w819", 819, 40, 1040, 779, 20, 1, 640, false },
             Case { "w820", 820, 72, 1040, 748, 36, 1, 640, false },
             Case { "w1000", 1000, 72, 1040, 928, 36, 1, 640, false },
             Case { "w1099", 1099, 72, 1040, 1027, 36, 1, 640, false },
             Case { "w1100", 1100, 72, 1180, 1028, 36, 1, 640, false },
             Case { "w1139", 1139, 72, 1180, 1067, 36, 1, 640, false },
             Case { "w1140", 1140, 72, 1180, 1068, 36, 2, 520, false },
             Case { "w1499", 1499, 72, 1180, 1180, 36, 2, 576, false },
             Case { "w1500", 1500, 96, 1180, 1180, 48, 2, 576, false },
             Case { "w1600", 1600, 96, 1180, 1180, 48, 2, 576, false },
             Case { "w1799", 1799, 96, 1180, 1180, 48, 2, 576, false },
             Case { "w1800", 1800, 96, 1320, 1320, 48, 2, 640, false },
             Case { "w2000", 2000, 96, 1320, 1320, 48, 2, 640, false },
             Case { "zero", 0, 40, 1040, 0, 20, 1, 0, true },
             Case { "nan", nan, 40, 1040, 0, 20, 1, 0, true },
         }) {
        auto const m = SettingsPageMetrics::forWidth(c.width);
        EXPECT_EQ(m.outerInset, c.inset) << c.name;
        EXPECT_EQ(m.maximumContentWidth, c.maximum) << c.name;
        EXPECT_EQ(m.contentWidth, c.content) << c.name;
        EXPECT_EQ(m.sidePadding, c.side) << c.name;
        EXPECT_EQ(m.plan.columns, c.columns) << c.name;
        EXPECT_EQ(m.plan.columnWidth, c.columnWidth) << c.name;
        EXPECT_EQ(m.compact, c.compact) << c.name;
        EXPECT_EQ(m.plan.gutter, 28) << c.name;
        EXPECT_EQ(m.plan.rowSpacing, 20) << c.name;
    }
}

TEST(SettingsColumnFrames, PackEachGroupIntoTheShortestColumn)
{
    struct Case {
        char const* name;
        SettingsLayoutPlan plan;
        std::vector<Item> items;
        std::vector<ui::Rect> frames;
        double height;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // A group goes to the column that ends higher, and to the left one when the ends differ by
    // half a point or less. With heights 300, 200 and 150, the third finds the columns free from
    // 320 and 220 and lands at y = 220 on the right. A spanning group starts below the longer
    // column, here 300 + 20 = 320, and both columns go on beneath it at 320 + 80 + 20 = 420.
    for (auto const& c : {
             Case { "default plan stacks", {}, { { 100 }, { 50 } }, { { 0, 0, 640, 100 }, { 0, 120, 640, 50 } }, 170 },
             Case { "two columns", twoWide, { { 300 }, { 200 }, { 150 } },
                 { { 0, 0, 640, 300 }, { 668, 0, 640, 200 }, { 668, 220, 640, 150 } }, 370 },
             Case { "a tie within half a point goes left", twoWide, { { 100 }, { 100.4 }, { 10 } },
                 { { 0, 0, 640, 100 }, { 668, 0, 640, 100.4 }, { 0, 120, 640, 10 } }, 130 },
             Case { "beyond half a point goes right", twoWide, { { 100.6 }, { 100 }, { 10 } },
                 { { 0, 0, 640, 100.6 }, { 668, 0, 640, 100 }, { 668, 120, 640, 10 } }, 130 },
             Case { "a hidden middle group", twoWide, { { 300 }, { 0 }, { 150 } },
                 { { 0, 0, 640, 300 }, { 0, 320, 0, 0 }, { 668, 0, 640, 150 } }, 300 },
             Case { "all hidden", twoWide, { { 0 }, { -3 }, { nan } },
                 { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } }, 0 },
             Case { "empty", twoWide, {}, {}, 0 },
             Case { "spanning in one column", {}, { { 100, true }, { 50 } },
                 { { 0, 0, 640, 100 }, { 0, 120, 640, 50 } }, 170 },
             Case { "spanning in two columns", twoWide, { { 300 }, { 100 }, { 80, true }, { 10 }, { 20 } },
                 { { 0, 0, 640, 300 }, { 668, 0, 640, 100 }, { 0, 320, 1308, 80 }, { 0, 420, 640, 10 },
                     { 668, 420, 640, 20 } },
                 440 },
         }) {
        auto const frames = SettingsColumnsLayout::frames(c.plan, c.items);
        // Fatal on a different count, because the loop indexes the expected frames by position.
        ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i], c.frames[i]) << c.name << ", item " << i;
        // Hidden groups, those whose height is 0, negative or not a number, get an empty frame and
        // add nothing here. In the hidden middle case that frame sits at y = 320, yet the content
        // height stays 300.
        EXPECT_EQ(SettingsColumnsLayout::contentHeight(frames), c.height) << c.name;
    }
}

// Groups of fixed heights in SettingsColumns under a plan, laid out by the view layer.
class ColumnsInTheViewLayer : public testing::Test {
protected:
    // The width is left open so that the layout decides it, while the height is fixed to make the
    // packing predictable. A spanning block announces itself through the SettingsSpanKey
    // preference.
    static ui::View block(std::string const& name, double height, bool spans = false)
    {
        auto view = ui::color(ui::Color::black()).frame(std::nullopt, height).accessibilityIdentifier(name).id(name);
        return spans ? view.preference(SettingsSpanKey, true) : view;
    }
    // Gives a block's frame relative to the first custom node, which is the columns container in
    // these tests. The expected rectangles then hold wherever the container is centred in the
    // window.
    ui::Rect frameOf(ui::Inspector& ui, std::string const& name)
    {
        auto const origin
            = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::custom; })->node().contentFrame;
        auto f = ui.byId(name).frame();
        return { f.x - origin.x, f.y - origin.y, f.width, f.height };
    }
};

TEST_F(ColumnsInTheViewLayer, PlacesMeasuredGroupsAndReportsTheSpanWidthWhateverTheProposal)
{
    // The windows are narrower than, equal to and wider than the 1308 points the plan needs. The
    // frames must not change between them; a narrow window does not shrink the columns.
    for (double window : { 900.0, 1308.0, 2000.0 }) {
        ui::ViewGraph graph { ui::column(
            { ui::View(SettingsColumns { { block("a", 300), block("hidden", 0), block("b", 200), block("c", 150),
                           block("wide", 40, true), block("d", 10) } })
                    .id("columns") },
            ui::HAlign::leading, 0)
                                  .frame(window, 900, ui::Alignment::topLeading())
                                  .environment(settingsLayoutPlan, twoWide) };
        ui::Inspector ui { graph, { window, 900 } };
        auto const name = std::to_string(static_cast<int>(window));
        EXPECT_EQ(frameOf(ui, "a"), (ui::Rect { 0, 0, 640, 300 })) << name;
        EXPECT_EQ(frameOf(ui, "b"), (ui::Rect { 668, 0, 640, 200 })) << name;
        EXPECT_EQ(frameOf(ui, "c"), (ui::Rect { 668, 220, 640, 150 })) << name;
        // Group c ends at 220 + 150 = 370 on the right, below a's 300 on the left, so the spanning
        // group starts at 390. It ends at 430, d follows at 450, and the total height is 460.
        EXPECT_EQ(frameOf(ui, "wide"), (ui::Rect { 0, 390, 1308, 40 })) << name << ": under both columns";
        EXPECT_EQ(frameOf(ui, "d"), (ui::Rect { 0, 450, 640, 10 })) << name;
        EXPECT_EQ(ui.byId("hidden").frame().width, 0) << name;
        auto const columns
            = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::custom; })->node().contentFrame;
        EXPECT_EQ(columns.height, 460) << name;
        EXPECT_EQ(columns.width, 1308) << name;
        // At 2000 the container starts at (2000 - 1308) / 2 = 346. At 900 the sum is negative, so
        // it starts at 0 and runs past the window's edge.
        EXPECT_EQ(columns.x, std::max(0.0, (window - 1308) / 2)) << name << ": centred in what the page offers";
    }
}

TEST_F(ColumnsInTheViewLayer, TheDefaultPlanIsOneColumnOf640)
{
    // No plan is set in the environment here, so the default applies.
    ui::ViewGraph graph { ui::View(SettingsColumns { { block("a", 100), block("b", 50, true) } }).id("columns") };
    ui::Inspector ui { graph, { 1000, 600 } };
    EXPECT_EQ(frameOf(ui, "a"), (ui::Rect { 0, 0, 640, 100 }));
    EXPECT_EQ(frameOf(ui, "b"), (ui::Rect { 0, 120, 640, 50 })) << "a spanning group is one column wide here";
}

TEST_F(ColumnsInTheViewLayer, ThePageDrawsEachColumnAsAStackAndASpanningGroupClosesThem)
{
    ui::ViewGraph graph { ui::View(SettingsColumns { { block("a", 300), block("b", 200), block("c", 150),
                                       block("hidden", 0), block("wide", 40, true), block("d", 10) } })
                              .environment(settingsLayoutPlan, twoWide) };
    // The layout has to run before the root is rendered, as the column each group belongs to
    // depends on the measured heights.
    graph.update({ 1400, 900 });
    auto const html = ui::renderHtml(*graph.root());
    auto position = [&](char const* name) {
        auto const pos = html.find(std::string("id=\"") + name + "\"");
        // Not fatal, since gtest's ASSERT macros cannot be used in a function that returns a
        // value. A missing id is reported here and the comparisons go on with npos.
        EXPECT_NE(pos, std::string::npos) << name;
        return pos;
    };
    // Columns are stacks: a's column, then b and c in the second, then the spanning group, then d below.
    EXPECT_EQ(html.find("position:absolute;left:"), std::string::npos) << "no child is pinned where the pass put it";
    EXPECT_LT(position("a"), position("b"));
    EXPECT_LT(position("b"), position("c"));
    EXPECT_LT(position("c"), position("wide"));
    EXPECT_LT(position("wide"), position("d"));
    // The spanning group's full width, 640 + 28 + 640, has to reach the markup as well.
    EXPECT_NE(html.find("width:1308px"), std::string::npos);
}

} // namespace
} // namespace lumora::test
