/*
 * Checks the style cards of the overlay settings: how far the miniature is shrunk, and how a
 * selected card differs from a plain one. The scale functions are tested as plain arithmetic. The
 * card's look is read from a view graph, by searching the modifiers of the nodes with known ids.
 * The last test joins the two, finding the scale of the drawn miniature and comparing it with the
 * function's result.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "overlay/DictationOverlayStylePreview.hpp"
#include "platform/ui/Inspector.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

struct ScaleCase {
    std::string name;
    double actual;
    double expected;
};

TEST(OverlayStylePreview, ScaleFactorsOfTheThumbnailAndTheStage)
{
    using enum DictationOverlayStyle;
    // The stage keeps 44 points free on each axis and the tighter axis decides. For classic, (300
    // - 44) / 268 = 0.955 is less than 74 / 54; for halo the height decides, (118 - 44) / 96 =
    // 0.771. At 151 wide, 107 / 268 = 0.399 is raised to the floor of 0.4.
    for (auto const& [name, actual, expected] : {
             ScaleCase { "colonneThumbnail", thumbnailScale(colonne), 40.0 / 116 },
             ScaleCase { "pastilleThumbnail", thumbnailScale(pastille), 40.0 / 60 },
             ScaleCase { "classicStage", stageScale(classic, { 300, 118 }), 256.0 / 268 },
             ScaleCase { "haloStage", stageScale(halo, { 300, 118 }), 74.0 / 96 },
             ScaleCase { "narrowStageFloor", stageScale(classic, { 151, 118 }), 0.4 },
         }) {
        EXPECT_NEAR(actual, expected, 1e-9) << name;
    }
    EXPECT_NEAR(thumbnailScale(colonne), 0.345, 1e-3);
    EXPECT_NEAR(stageScale(classic, { 300, 118 }), 0.955, 1e-3);
    EXPECT_NEAR(stageScale(halo, { 300, 118 }), 0.771, 1e-3);
    // A miniature is never enlarged, not even on a stage much bigger than the panel.
    for (auto style : allDictationOverlayStyles()) {
        EXPECT_LE(thumbnailScale(style), 1) << rawValue(style);
        EXPECT_LE(stageScale(style, { 2000, 2000 }), 1) << rawValue(style);
    }
}

struct CardLook {
    bool badge;
    std::optional<ui::Stroke> border;
    std::optional<ui::Color> fill;
};

// Builds one card in the given colour scheme and gathers what marks a selection. A border or fill
// that is not found stays empty, which the callers' checks then report.
CardLook lookOf(DictationOverlayStyle style, bool selected, ui::ColorScheme scheme)
{
    ui::EnvironmentValues environment;
    environment.set(ui::env::colorScheme, scheme);
    ui::ViewGraph graph {
        DictationOverlayStylePreview { style, selected, DictationOverlayState::preview(style), nullptr }, environment
    };
    ui::Inspector ui { graph, { 300, 220 } };
    CardLook look { ui.exists([](ui::Node const& n) { return n.id == "check"; }), std::nullopt, std::nullopt };
    for (auto const& m : ui.byId("card").node().modifiers) {
        if (auto stroke = std::get_if<ui::Stroke>(&m)) {
            look.border = *stroke;
        }
        // Backgrounds and overlays share this modifier type, so the overlay flag is what tells
        // them apart. The background must be a plain colour, or std::get throws.
        if (auto deco = std::get_if<ui::Decoration<ui::NodePtr>>(&m); deco && !deco->overlay) {
            look.fill = std::get<ui::Color>(deco->content->fill.value);
        }
    }
    return look;
}

// The selected card is drawn in dark and the plain one in light, so the two halves also cover both
// variants of the design colours.
TEST(OverlayStylePreview, OnlyTheSelectedCardHasTheBadgeTheAccentBorderAndTheTint)
{
    auto const dark = ui::ColorScheme::dark;
    auto const selected = lookOf(DictationOverlayStyle::vague, true, dark);
    EXPECT_TRUE(selected.badge);
    ASSERT_TRUE(selected.border);
    EXPECT_EQ(selected.border->lineWidth, 1.5);
    EXPECT_EQ(selected.border->paint, ui::Paint(designAccent.dark));
    EXPECT_EQ(selected.fill, designAccent.dark.opacity(0.08));

    auto const plain = lookOf(DictationOverlayStyle::vague, false, ui::ColorScheme::light);
    EXPECT_FALSE(plain.badge);
    ASSERT_TRUE(plain.border);
    EXPECT_EQ(plain.border->lineWidth, 1);
    EXPECT_EQ(plain.border->paint, ui::Paint(designBorder.light));
    EXPECT_EQ(plain.fill, designCardSurface.light);
}

TEST(OverlayStylePreview, TheMiniatureIsAScaledListeningOverlayAtSixTenths)
{
    ui::ViewGraph graph { DictationOverlayStylePreview { DictationOverlayStyle::classic, false,
        DictationOverlayState::preview(DictationOverlayStyle::classic), nullptr } };
    ui::Inspector ui { graph, { 300, 220 } };
    EXPECT_EQ(ui.byId("timer").text(), "00:03");
    EXPECT_EQ(ui.byId("shortcut").text(), "⌥Space");
    auto const& miniature = ui.byId("miniature").node();
    auto const scale = std::find_if(miniature.modifiers.begin(), miniature.modifiers.end(),
        [](auto const& m) { return std::holds_alternative<ui::Scale>(m); });
    ASSERT_NE(scale, miniature.modifiers.end());
    // The card is 300 wide but its stage only 268, which gives (268 - 44) / 268, about 0.836.
    EXPECT_NEAR(std::get<ui::Scale>(*scale).x, stageScale(DictationOverlayStyle::classic, { 268, 118 }), 1e-9);
}

} // namespace
} // namespace lumora
