/*
 * Checks how the workspace is measured, how the flow layout breaks lines and how the tile grid
 * picks its columns. The measurement tests resize one graph and read the metrics from a small view
 * that also counts the runs of its body, so a needless publication shows up as an extra run. The
 * flow and grid tests build a new graph for each case and compare frames or the grid's own
 * settings with figures worked out by hand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "system/WorkspaceSizeClass.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/FlowLayout.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace lumora {
namespace {

// One string for all three values, such as "1100x900 1". The cast cuts off fractions, so a width
// of 1099.5 would read as 1099.
std::string describe(WorkspaceMetrics const& m)
{
    return std::to_string(static_cast<int>(m.widthPoints)) + "x" + std::to_string(static_cast<int>(m.heightPoints))
        + " " + std::to_string(rawValue(m.sizeClass));
}

// Shows the metrics it sees and counts how often its body runs.
struct MetricsReader {
    std::string name;
    // Held by pointer, so that copies of the view add to one count and the const body can raise
    // it.
    std::shared_ptr<int> bodies;

    ui::View body() const
    {
        ++*bodies;
        return ui::text(describe(workspaceMetrics())).id(name);
    }
    // Compares the pointer to the counter, not the count. A reader that the host's body makes anew
    // therefore equals the one before it, although the count has moved on.
    friend bool operator==(MetricsReader const&, MetricsReader const&) = default;
};

class HostFacts : public ui::Observable {
public:
    // Read by the host's body alone; changing it runs that body again without touching the size of
    // the workspace.
    ui::Published<int> unrelated { *this, 0 };
};

// A sidebar-like column outside the measured workspace, and the workspace filling the rest of the window.
struct MeasuredHost {
    std::shared_ptr<HostFacts> facts;
    std::shared_ptr<int> outsideBodies, insideBodies;

    ui::View body() const
    {
        // The row has no spacing, so the measured part is exactly the window less 100 points.
        return ui::row(
            { ui::column({ MetricsReader { "outside", outsideBodies }, ui::text(std::to_string(*facts->unrelated)) })
                    .frame(100, std::nullopt),
                ui::View(WorkspaceMeasurementModifier {
                    ui::View(MetricsReader { "inside", insideBodies })
                        .frame(ui::Frame { .maxWidth = ui::kInfinity, .maxHeight = ui::kInfinity }) }) },
            ui::VAlign::center, 0);
    }
};

class Measurement : public testing::Test {
protected:
    // Lays the graph out for `window`, then returns what the reader in the workspace shows; the
    // update has to come first, or the text would be that of the last size.
    std::string inside(ui::Size window)
    {
        graph.update(window);
        return ui.byId("inside").text();
    }

    std::shared_ptr<HostFacts> facts = std::make_shared<HostFacts>();
    std::shared_ptr<int> outsideBodies = std::make_shared<int>(0), insideBodies = std::make_shared<int>(0);
    // Takes copies of the pointers above, so those must be declared first; the inspector in turn
    // needs the graph.
    ui::ViewGraph graph { MeasuredHost { facts, outsideBodies, insideBodies } };
    ui::Inspector ui { graph };
};

// The workspace is the window less the 100-point column beside it.
TEST_F(Measurement, TheWorkspaceGetsTheClassOfItsOwnSize)
{
    struct Row {
        char const* name;
        ui::Size workspace;
        char const* seen;
    };
    for (auto const& row : {
             // The rows stand on both sides of the limits: 1099 gives class 0, 1100 gives 1, 1499
             // still 1, 1500 gives 2. The last one is wide enough for 2, but its height of 719
             // brings it down to 0.
             Row { "narrow", { 1099, 900 }, "1099x900 0" },
             Row { "regular from 1100", { 1100, 900 }, "1100x900 1" },
             Row { "regular below 1500", { 1499, 900 }, "1499x900 1" },
             Row { "expanded from 1500", { 1500, 900 }, "1500x900 2" },
             Row { "wide but short", { 1600, 719 }, "1600x719 0" },
         }) {
        // Adds the column back: a workspace of 1100 needs a window of 1200.
        EXPECT_EQ(inside({ row.workspace.width + 100, row.workspace.height }), row.seen) << row.name;
        // The reader beside the workspace keeps the same default metrics at every window size, so
        // the measurement reaches only the content it wraps.
        EXPECT_EQ(ui.byId("outside").text(), "1180x780 1") << row.name << ": outside the workspace";
    }
}

TEST_F(Measurement, EmptyAndUnchangedSizesPublishNothing)
{
    EXPECT_EQ(inside({ 1300, 800 }), "1200x800 1");
    // Taken after the first layout, so the test does not depend on how many runs that layout
    // needed.
    auto const seen = *insideBodies;
    EXPECT_EQ(inside({ 1310, 800 }), "1210x800 1") << "a resize within the class still publishes";
    EXPECT_EQ(*insideBodies, seen + 1);

    // The column takes the whole 100 points; the metrics stay at the last size that was not empty.
    EXPECT_EQ(inside({ 100, 500 }), "1210x800 1") << "a workspace 0 wide is ignored";
    facts->unrelated = 1; // the host's body runs again around a workspace of the same size
    // Back to 1210 by 800, the size published last, so the empty one in between must not count as
    // a change.
    EXPECT_EQ(inside({ 1310, 800 }), "1210x800 1");
    EXPECT_EQ(*insideBodies, seen + 1) << "nothing new was published, so the reader did not run";
}

// What the children of a flow look like after layout: frames relative to the flow, and the flow's own size.
struct Flowed {
    std::vector<ui::Rect> children;
    ui::Size size;
};

// Lays out one coloured box for each entry of `sizes`, in a flow offered `width` points, and
// returns the frames in the order given.
Flowed flow(FlowLayout layout, std::vector<ui::Size> sizes, double width)
{
    std::vector<ui::View> children;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        children.push_back(
            ui::color(ui::Color::black()).frame(sizes[i].width, sizes[i].height).id("c" + std::to_string(i)));
    }
    // The inner frame sets the width on offer. The outer one fills the window and pins everything
    // to the top left.
    ui::ViewGraph graph { layout(std::move(children))
                              .id("flow")
                              .frame(ui::Frame { .width = width, .alignment = ui::Alignment::topLeading() })
                              .frame(ui::Frame { .maxWidth = ui::kInfinity,
                                  .maxHeight = ui::kInfinity,
                                  .alignment = ui::Alignment::topLeading() }) };
    ui::Inspector ui { graph, { 800, 600 } };
    // The flow's own frame, not that of the fixed width around it: a flow offered 139 points may
    // report 90.
    auto const origin = ui.byId("flow").node().contentFrame;
    Flowed result { {}, origin.size() };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto const frame = ui.byId("c" + std::to_string(i)).frame();
        result.children.push_back({ frame.x - origin.x, frame.y - origin.y, frame.width, frame.height });
    }
    return result;
}

TEST(FlowLayout, AChildThatExactlyFillsTheLineStaysOnIt)
{
    FlowLayout const layout { 10, 6, ui::VAlign::top };
    // Three boxes of 40 and two gaps of 10 make exactly 140, so the limit itself still fits.
    auto const fits = flow(layout, { { 40, 20 }, { 40, 20 }, { 40, 20 } }, 140);
    EXPECT_EQ(fits.children[2], (ui::Rect { 100, 0, 40, 20 }));
    EXPECT_EQ(fits.size, (ui::Size { 140, 20 }));

    // One point less sends the third box to a second line at 20 + 6 = 26. The size is then that of
    // the wider line, 40 + 10 + 40 = 90, by 20 + 6 + 20 = 46.
    auto const wraps = flow(layout, { { 40, 20 }, { 40, 20 }, { 40, 20 } }, 139);
    EXPECT_EQ(wraps.children[2], (ui::Rect { 0, 26, 40, 20 }));
    EXPECT_EQ(wraps.size, (ui::Size { 90, 46 }));
}

TEST(FlowLayout, EmptyAndSingleChildFlows)
{
    FlowLayout const layout { 10, 6, ui::VAlign::center };
    EXPECT_EQ(flow(layout, {}, 140).size, (ui::Size { 0, 0 }));
    EXPECT_EQ(flow(layout, { { 60, 24 } }, 140).size, (ui::Size { 60, 24 }));

    // The first box is wider than the line and stays 200 wide. The second starts at 24 + 6 = 30,
    // and the height is 24 + 6 + 10 = 40.
    auto const wide = flow(layout, { { 200, 24 }, { 30, 10 } }, 140);
    EXPECT_EQ(wide.size, (ui::Size { 140, 40 })) << "the overflowing child is alone on its line, the width capped";
    EXPECT_EQ(wide.children[0], (ui::Rect { 0, 0, 200, 24 })) << "never shrunk";
    EXPECT_EQ(wide.children[1], (ui::Rect { 0, 30, 30, 10 }));
}

TEST(FlowLayout, ChildrenSitInTheirLineByTheAlignment)
{
    struct Row {
        char const* name;
        ui::VAlign alignment;
        double offset;
    };
    // The line is 20 high and the second box 12, which leaves 8 points: all of them above it at
    // the bottom, half when centred.
    for (auto const& row : { Row { "top", ui::VAlign::top, 0 }, Row { "bottom", ui::VAlign::bottom, 8 },
             Row { "centre", ui::VAlign::center, 4 },
             Row { "baseline means centre", ui::VAlign::firstTextBaseline, 4 } }) {
        auto const placed = flow(FlowLayout { 10, 6, row.alignment }, { { 40, 20 }, { 40, 12 } }, 300);
        EXPECT_EQ(placed.children[1].y, row.offset) << row.name;
        EXPECT_EQ(placed.children[0].y, 0) << row.name;
    }
}

TEST(AdaptiveTileGrid, MinimumColumnsGrowWithTheWorkspace)
{
    struct Row {
        double workspaceWidth;
        double metric, card;
    };
    // The widths stand on both sides of the two steps, at 820 and at 1500.
    for (auto const& row :
        { Row { 819, 150, 210 }, Row { 820, 190, 250 }, Row { 1499, 190, 250 }, Row { 1500, 210, 280 } }) {
        for (auto const& [density, expected] : { std::pair { AdaptiveTileGrid::Density::metric, row.metric },
                 std::pair { AdaptiveTileGrid::Density::card, row.card } }) {
            WorkspaceMetrics const metrics { row.workspaceWidth, 900, workspaceSizeClass(row.workspaceWidth, 900) };
            ui::ViewGraph graph { ui::View(AdaptiveTileGrid { density, 12, ui::HAlign::leading, { ui::text("t") } })
                                      .environment(env::workspaceMetrics, metrics) };
            ui::Inspector ui { graph };
            // Reads the minimum from the grid node itself, so the width the grid happens to get
            // plays no part.
            auto const grid = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::grid; });
            ASSERT_TRUE(grid);
            EXPECT_EQ(grid->node().grid.minColumnWidth, expected) << row.workspaceWidth;
        }
    }
}

// The grid's own width sets the columns; the workspace's only their minimum.
TEST(AdaptiveTileGrid, AThousandPointGridInA1200PointWorkspaceHasFiveColumns)
{
    std::vector<ui::View> tiles;
    for (int i = 0; i < 6; ++i) {
        tiles.push_back(ui::color(ui::Color::black()).frame(ui::Frame { .height = 40 }).id("t" + std::to_string(i)));
    }
    ui::ViewGraph graph {
        ui::View(AdaptiveTileGrid { AdaptiveTileGrid::Density::metric, 12, ui::HAlign::leading, std::move(tiles) })
            .frame(1000, std::nullopt)
            .environment(env::workspaceMetrics, WorkspaceMetrics { 1200, 800, WorkspaceSizeClass::regular })
    };
    ui::Inspector ui { graph, { 1400, 600 } };
    auto const first = ui.byId("t0").frame();
    // Five columns leave 1000 - 4 * 12 = 952 points, 190.4 each, just above the minimum of 190 for
    // this workspace. Six would leave 940, about 156.7 each, which is too narrow.
    EXPECT_NEAR(first.width, 190.4, 1e-9);
    // The fifth tile is four steps of a column and a gap to the right of the first, so it is still
    // on the first row.
    EXPECT_NEAR(ui.byId("t4").frame().x - first.x, 4 * (190.4 + 12), 1e-9);
    EXPECT_EQ(ui.byId("t5").frame().x, first.x) << "the sixth starts the second row";
    EXPECT_EQ(ui.byId("t5").frame().y, first.y + 40 + 12);
}

} // namespace
} // namespace lumora
