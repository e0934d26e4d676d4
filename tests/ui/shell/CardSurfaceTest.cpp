/*
 * Checks how a workspace card looks by rendering it and collecting its paint from the modifiers of
 * the node it becomes. cardIn() finds the card in the tree and lookOf() turns its modifiers into a
 * CardLook, a copy that does not follow later changes. ToggledCard supplies a card whose own
 * button changes its highlight, so a test can compare the look before and after a press. Expected
 * colours come from the design tokens, while opacities, radii and offsets are written out as
 * numbers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/shell/CardSurface.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

// What a card paints, read back from the node it renders as.
struct CardLook {
    std::optional<ui::Paint> fill;
    std::optional<ui::Paint> border;
    std::optional<ui::Shadow> shadow;
    double padding = 0;
};

CardLook lookOf(ui::Node const& node)
{
    CardLook look;
    // A field stays unset when the node has no modifier of that kind, and the last one wins when
    // there are several. Only the leading inset of a padding is kept.
    for (auto const& modifier : node.modifiers) {
        if (auto const* padding = std::get_if<ui::Padding>(&modifier)) {
            look.padding = padding->insets.leading;
        } else if (auto const* decoration = std::get_if<ui::Decoration<ui::NodePtr>>(&modifier)) {
            look.fill = decoration->content->fill;
        } else if (auto const* stroke = std::get_if<ui::Stroke>(&modifier)) {
            look.border = stroke->paint;
        } else if (auto const* shadow = std::get_if<ui::Shadow>(&modifier)) {
            look.shadow = *shadow;
        }
    }
    return look;
}

ui::NodeRef cardIn(ui::Inspector& ui)
{
    // The padding of 22 is what identifies a card here, so changing it in the card makes every
    // test that uses this helper throw.
    auto found = ui.first([](ui::Node const& n) { return lookOf(n).padding == 22; });
    if (!found) {
        throw std::runtime_error("no card rendered");
    }
    return *found;
}

struct ToggledCard {
    ui::State<bool> highlighted = false;
    ui::State<int> presses = 0;

    ui::View body() const
    {
        auto self = *this;
        auto content = ui::button(ui::text("Pressed " + std::to_string(*presses)), [self] {
            // One press does both: from 0 and plain to 1 and highlighted, and a second press gives
            // 2 and plain again.
            self.presses.set(*self.presses + 1);
            self.highlighted.set(!*self.highlighted);
        });
        return workspaceCard(content, *highlighted);
    }
};

TEST(CardSurface, EmptyContentMakesA44PointSquare)
{
    ui::ViewGraph graph { workspaceCard(ui::emptyView()) };
    ui::Inspector ui { graph, { 400, 300 } };
    // With no content the size is the padding alone: 22 + 0 + 22 = 44 each way.
    auto const frame = cardIn(ui).frame();
    EXPECT_EQ(frame.width, 44);
    EXPECT_EQ(frame.height, 44);
}

TEST(CardSurface, HighlightingChangesFillBorderAndShadowTogether)
{
    ui::ViewGraph graph { ToggledCard {} };
    ui::Inspector ui { graph };
    auto const light = [](DesignColor const& c) { return c.resolved(ui::ColorScheme::light); };

    auto const plain = lookOf(cardIn(ui).node());
    EXPECT_EQ(plain.fill, ui::Paint(light(DesignSystem::cardSurface)));
    EXPECT_EQ(plain.border, ui::Paint(light(DesignSystem::hairline)));
    ASSERT_TRUE(plain.shadow);
    EXPECT_EQ(plain.shadow->color, ui::Color::black(0.035));
    EXPECT_EQ(plain.shadow->radius, 8);
    EXPECT_EQ(plain.shadow->x, 0);
    EXPECT_EQ(plain.shadow->y, 3);

    ui.byText("Pressed 0").press();
    auto const highlighted = lookOf(cardIn(ui).node());
    EXPECT_EQ(highlighted.fill, ui::Paint(light(DesignSystem::accent).opacity(0.095))) << "no card surface under it";
    EXPECT_EQ(highlighted.border, ui::Paint(light(DesignSystem::accent).opacity(0.52)));
    ASSERT_TRUE(highlighted.shadow);
    EXPECT_EQ(highlighted.shadow->color, ui::Color::black(0.1));
    EXPECT_EQ(highlighted.shadow->radius, 12);
    EXPECT_EQ(highlighted.shadow->x, 0);
    EXPECT_EQ(highlighted.shadow->y, 5);
    EXPECT_EQ(highlighted.padding, 22);
}

// The appearance comes down the environment: switching it repaints the card in place, and the content keeps the
// state it had.
TEST(CardSurface, AnAppearanceSwitchRepaintsWithoutLosingViewState)
{
    ui::ViewGraph graph { ToggledCard {} };
    ui::Inspector ui { graph };
    // Two presses return the card to its plain look but leave the count at 2, which is the state
    // the switch must not reset.
    ui.byText("Pressed 0").press();
    ui.byText("Pressed 1").press();
    EXPECT_EQ(lookOf(cardIn(ui).node()).fill, ui::Paint(DesignSystem::cardSurface.light));

    ui::EnvironmentValues dark;
    dark.set(ui::env::colorScheme, ui::ColorScheme::dark);
    graph.setEnvironment(dark);
    EXPECT_TRUE(ui.hasText("Pressed 2"));
    auto const look = lookOf(cardIn(ui).node());
    EXPECT_EQ(look.fill, ui::Paint(DesignSystem::cardSurface.dark));
    EXPECT_EQ(look.border, ui::Paint(DesignSystem::hairline.dark));
}

} // namespace
} // namespace lumora
