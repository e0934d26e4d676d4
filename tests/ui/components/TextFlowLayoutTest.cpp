/*
 * Lays children out with the flow at a given or open width and compares their frames with expected
 * rectangles. A helper builds the graph, inspects it and converts positions to the flow's own
 * corner, so the expected values depend only on the spacing of 10, the line spacing of 5 and the
 * children's sizes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/TextFlowLayout.hpp"

// The text flow as laid out: children as words of a paragraph, each at the top of its line.

namespace lumora::test {
namespace {

ui::View box(std::string const& id, double width, double height)
{
    return ui::color(ui::Color::black()).frame(width, height).id(id);
}

// A text 110 points wide on one line (20 characters of 10 points), 12 high; narrower, it wraps over more lines.
ui::View longText(std::string const& id) { return ui::text("abcdefghijklmnopqrst").font(ui::Font::system(10)).id(id); }

struct Laid {
    ui::Rect layout; // the flow's own frame
    std::vector<ui::Rect> children; // relative to the flow's top-left corner
};

// The flow of `children` offered `width` (none: an open width), with spacing 10 and line spacing 5.
Laid layOut(std::vector<ui::View> children, std::optional<double> width)
{
    // The ids are read before the children are moved into the layout, and later find each child's
    // frame in the original order. Each child therefore needs an explicit id.
    std::vector<std::string> ids;
    for (auto const& child : children)
        ids.push_back(*child.data().explicitId);
    auto flow = ui::customLayout(std::make_shared<TextFlowLayout>(10, 5), std::move(children)).id("flow");
    // A given width becomes a fixed frame with the flow at its top-left corner; without one, the
    // flow takes its ideal size.
    auto root = width ? flow.frame(*width, std::nullopt, ui::Alignment::topLeading()) : flow.fixedSize();
    ui::ViewGraph graph { ui::column({ root, ui::spacer() }, ui::HAlign::leading, 0) };
    ui::Inspector inspector { graph, { 1000, 1000 } };
    Laid laid;
    laid.layout = inspector.byId("flow").node().contentFrame;
    for (auto const& id : ids) {
        auto frame = inspector.byId(id).frame();
        laid.children.push_back({ frame.x - laid.layout.x, frame.y - laid.layout.y, frame.width, frame.height });
    }
    return laid;
}

TEST(TextFlowLayout, SetsChildrenAsWordsOfAParagraph)
{
    struct Row {
        char const* name;
        std::vector<ui::View> children;
        std::optional<double> width;
        std::vector<ui::Rect> placed;
        ui::Size size;
    };
    // Worked example for the one-point case: a ends at 40, b runs from 50 to 80, and c would end
    // at 80 + 10 + 11 = 101, past 100. It moves to y = 20 + 5 = 25, which makes the flow 80 wide
    // and 35 high. With the wide child in the middle, the lines start at 0, 10 + 5 = 15 and 15 +
    // 24 + 5 = 44.
    std::vector<Row> const rows {
        { "nothing", {}, 300, {}, { 0, 0 } },
        { "an open width keeps one line", { box("a", 40, 20), box("b", 60, 30), box("c", 200, 10) }, std::nullopt,
            { { 0, 0, 40, 20 }, { 50, 0, 60, 30 }, { 120, 0, 200, 10 } }, { 320, 30 } },
        { "a child as wide as the room left stays on the line", { box("a", 40, 20), box("b", 50, 20) }, 100,
            { { 0, 0, 40, 20 }, { 50, 0, 50, 20 } }, { 100, 20 } },
        { "one point wider than the room left starts the next line, below the tallest",
            { box("a", 40, 12), box("b", 30, 20), box("c", 11, 10) }, 100,
            { { 0, 0, 40, 12 }, { 50, 0, 30, 20 }, { 0, 25, 11, 10 } }, { 80, 35 } },
        { "a wide child alone wraps at the offered width", { longText("t") }, 50, { { 0, 0, 50, 36 } }, { 50, 36 } },
        { "a wide child after others takes a line of its own, and so does the next",
            { box("a", 30, 10), longText("t"), box("b", 20, 10) }, 100,
            { { 0, 0, 30, 10 }, { 0, 15, 100, 24 }, { 0, 44, 20, 10 } }, { 100, 54 } },
        { "width zero overlaps every child at the corner, as tall as the last", { longText("t"), longText("u") }, 0,
            { { 0, 0, 0, 240 }, { 0, 0, 0, 240 } }, { 0, 240 } },
    };
    for (auto const& row : rows) {
        auto const laid = layOut(row.children, row.width);
        EXPECT_EQ(laid.children, row.placed) << row.name;
        EXPECT_EQ(laid.layout.width, row.size.width) << row.name;
        EXPECT_EQ(laid.layout.height, row.size.height) << row.name;
    }
}

} // namespace
} // namespace lumora::test
