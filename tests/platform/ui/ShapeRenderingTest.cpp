/*
 * Checks the markup that shapes, strokes, scales, shadows and animations render to, and the
 * equality of Shape values. Each markup case goes through a fresh graph and renderHtml, and passes
 * when the expected piece occurs anywhere in the result. The pieces therefore pin down one
 * property each, not the whole element.
 */
#include <gtest/gtest.h>

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::ui {
namespace {

std::string rendered(View view)
{
    ViewGraph graph { std::move(view) };
    return renderHtml(graph.update({ 300, 200 }));
}

struct ShapeCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    std::string name;
    View view;
    std::string expected; // a piece of the markup
};

class ShapeMarkup : public ::testing::TestWithParam<ShapeCase> { };

TEST_P(ShapeMarkup, ThePageDrawsTheShape)
{
    auto const html = rendered(GetParam().view);
    EXPECT_NE(html.find(GetParam().expected), std::string::npos) << html;
}

// A shadow has two forms here: plain content gets a drop-shadow filter, while a clipped view gets
// a box-shadow next to its border-radius. The numbers after the colour are blur, x and y, so 2, 0,
// 1 gives 0px 1px 2px.
INSTANTIATE_TEST_SUITE_P(Ui, ShapeMarkup,
    ::testing::Values(ShapeCase { "perCornerRadii", shape(Shape::uneven({ 24, 24, 24, 8 }), Color::black()),
                          "border-radius:24px 24px 24px 8px;" },
        ShapeCase { "ellipse", shape(Shape::ellipse(), Color::black()), "border-radius:50%;" },
        ShapeCase { "capsule", shape(Shape::capsule(true), Color::black()), "border-radius:9999px;" },
        ShapeCase { "insetOutline", shape(Shape::capsule().inset(1), Color::black()), "margin:1px;" },
        ShapeCase { "path", shape(Shape::path({ { 0, 9 }, { 2, 7.5 } }, 2), Color::rgb(1, 0, 0)),
            "<polyline points=\"0,9 2,7.5\" fill=\"none\" stroke=\"rgba(255,0,0,1)\" stroke-width=\"2\"/>" },
        ShapeCase { "innerStroke", color(Color::white()).innerStroke(Shape::rounded(12), Color::black(0.12), 1),
            "box-shadow:inset 0 0 0 1px" },
        ShapeCase { "scale", color(Color::white()).scale(0.5), "transform:scale(0.5,0.5);" },
        ShapeCase {
            "shadow", color(Color::white()).shadow(Color::black(0.7), 2, 0, 1), "filter:drop-shadow(0px 1px 2px" },
        ShapeCase { "clippedShadow", color(Color::white()).clip(Shape::circle()).shadow(Color::black(0.7), 2, 0, 1),
            "box-shadow:0px 1px 2px rgba(0,0,0,0.7);border-radius:50%;" },
        ShapeCase { "repeatingAnimation", color(Color::white()).animation({ "easeInOut", 1.6, true }),
            "data-animation=\"easeInOut 1.6 repeat\"" }),
    [](auto const& info) { return info.param.name; });

TEST(ShapeValue, InsettingAddsUpAndIsPartOfEquality)
{
    // 0.5 + 0.5 is exactly 1 in floating point, so the two insets can be compared for equality.
    auto const once = Shape::capsule().inset(0.5);
    EXPECT_EQ(once.inset(0.5), Shape::capsule().inset(1));
    EXPECT_NE(once, Shape::capsule());
    EXPECT_NE(Shape::uneven({ 1, 2, 3, 4 }), Shape::uneven({ 1, 2, 3, 5 }));
}

} // namespace
} // namespace lumora::ui
