/*
 * Checks how the sign-in screen is composed, partly through free functions such as signInLayout
 * and signInCardMetrics, partly by laying out the real view and looking nodes up by id. show()
 * builds a view graph around the fixture's model and inspect() lays that graph out at a size, so
 * show() has to come first in a test that looks at nodes. One graph can be laid out again at
 * further sizes. The theme test also picks a mode and reads it back from the stored defaults.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "app/AppearanceMode.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/onboarding/ListeningToOrvalinCard.hpp"
#include "ui/pages/onboarding/MandatoryAccountView.hpp"

// The sign-in screen's composition: its arrangements at the window sizes where they change, the hero, reduced
// motion, the theme menu and the embedded card.

namespace lumora::test {
namespace {

class SignInScreen : public AccountModelTest {
protected:
    // Cleared before a view is built, so the screen is composed as it stands with no session
    // restore under way.
    SignInScreen() { model->account().isRestoringSession = false; }

    void show(bool embedded, bool reduceMotion = false)
    {
        graph = std::make_unique<ui::ViewGraph>(ui::View(MandatoryAccountView(embedded))
                                                    .environmentObject(shared)
                                                    .environment(ui::env::reduceMotion, reduceMotion));
    }
    ui::Inspector inspect(ui::Size size)
    {
        // The layout runs before the inspector is made, so the frames read through it belong to
        // this size. A later inspect() lays out the same graph anew.
        graph->update(size);
        return ui::Inspector(*graph, size);
    }
    bool shows(std::string const& id, ui::Size size)
    {
        return inspect(size).exists([&](ui::Node const& n) { return n.id == id; });
    }

    // The deleter does nothing because the base fixture owns the model. The base part outlives
    // these members, and graph, declared last, is destroyed first.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    std::unique_ptr<ui::ViewGraph> graph;
};

TEST_F(SignInScreen, TheLayoutClassesChangeAtTheirBounds)
{
    struct Case {
        char const* name;
        ui::Size size;
        bool compact, isShort, spacious;
        double heroWidth;
        std::optional<double> strip;
    };
    // The sizes sit on either side of a bound: 1119 wide or 739 high is still compact, 1120 by 740
    // is not. The hero takes 0.54 of the width (1120 gives 604.8). The strip takes 0.22 of the
    // height (660 gives 145.2) but stops at 180, which 818.2 would just pass with 180.004. Below
    // 660 a compact layout has no strip.
    for (auto const& c : std::vector<Case> {
             { "narrow_1119x740", { 1119, 740 }, true, false, false, 0, 162.8 },
             { "low_1120x739", { 1120, 739 }, true, false, false, 0, 162.58 },
             { "wide_1120x740", { 1120, 740 }, false, false, false, 604.8, std::nullopt },
             { "not_spacious_1239x800", { 1239, 800 }, false, false, false, 669.06, std::nullopt },
             { "spacious_1240x800", { 1240, 800 }, false, false, true, 669.6, std::nullopt },
             { "strip_660", { 900, 660 }, true, false, false, 0, 145.2 },
             { "short_659.99", { 900, 659.99 }, true, true, false, 0, std::nullopt },
             { "strip_818", { 900, 818 }, true, false, false, 0, 179.96 },
             { "strip_818.2", { 900, 818.2 }, true, false, false, 0, 180 },
         }) {
        auto const layout = signInLayout(c.size);
        EXPECT_EQ(layout.compact, c.compact) << c.name;
        EXPECT_EQ(layout.isShort, c.isShort) << c.name;
        EXPECT_EQ(layout.spacious, c.spacious) << c.name;
        EXPECT_NEAR(layout.heroWidth, c.heroWidth, 1e-9) << c.name;
        // Fatal on a mismatch, because the strip height is dereferenced next.
        ASSERT_EQ(layout.stripHeight.has_value(), c.strip.has_value()) << c.name;
        if (c.strip) {
            EXPECT_NEAR(*layout.stripHeight, *c.strip, 1e-9) << c.name;
        }
    }
}

TEST_F(SignInScreen, EachArrangementShowsItsPartsAtItsBounds)
{
    show(false);
    struct Case {
        char const* name;
        ui::Size size;
        bool hero, listening, strip;
    };
    for (auto const& c : std::vector<Case> {
             { "compact_1119x740", { 1119, 740 }, false, false, true },
             { "compact_1120x739", { 1120, 739 }, false, false, true },
             { "wide_1120x740", { 1120, 740 }, true, false, false },
             { "wide_1239x800", { 1239, 800 }, true, false, false },
             { "spacious_1240x800", { 1240, 800 }, true, true, false },
             { "short_900x659", { 900, 659 }, false, false, false },
         }) {
        EXPECT_EQ(shows("sign-in-hero", c.size), c.hero) << c.name;
        EXPECT_EQ(shows("listening-card", c.size), c.listening) << c.name;
        EXPECT_EQ(shows("sign-in-strip", c.size), c.strip) << c.name;
        EXPECT_TRUE(shows("sign-in-top-bar", c.size)) << c.name;
    }
    // The hero is measured before the strip, as the second inspect() lays out the same graph at
    // 900 by 660, a compact size.
    auto ui = inspect({ 1120, 740 });
    EXPECT_NEAR(ui.byId("sign-in-hero").frame().width, 604.8, 1e-6);
    EXPECT_LE(ui.byId("hero-subtitle").frame().width, 380);
    EXPECT_NEAR(inspect({ 900, 660 }).byId("sign-in-strip").frame().height, 145.2, 1e-6);
}

TEST_F(SignInScreen, TheEmbeddedCardComesAloneWithItsMeasures)
{
    show(true);
    auto ui = inspect({ 600, 700 });
    for (char const* id : { "sign-in-top-bar", "sign-in-hero", "sign-in-strip", "sign-in-glow", "sign-in-screen" })
        EXPECT_FALSE(ui.exists([&](ui::Node const& n) { return n.id == id; })) << id;
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "sign-in-card"; }));
    // With the first flag set the card has no width limit and the next two values are 0, while the
    // last three stay those of the plain compact card, 18, 22 and 12. The third flag tightens that
    // card: 16, 18, 22 and 12 become 8, 14, 18 and 10.
    EXPECT_EQ(signInCardMetrics(true, true, false), (SignInCardMetrics { std::nullopt, 0, 0, 18, 22, 12 }));
    EXPECT_EQ(signInCardMetrics(false, true, true), (SignInCardMetrics { 460, 16, 8, 14, 18, 10 }));
    EXPECT_EQ(signInCardMetrics(false, true, false), (SignInCardMetrics { 460, 16, 16, 18, 22, 12 }));
    EXPECT_EQ(signInCardMetrics(false, false, false), (SignInCardMetrics { 420, 36, 28, 22, 30, 12 }));
}

TEST_F(SignInScreen, ReducedMotionKeepsTheGlowTheArtworkAndTheBarsStill)
{
    for (bool const reduce : { true, false }) {
        show(false, reduce);
        inspect({ 1240, 800 });
        auto ui = inspect({ 1240, 800 }); // after the entrance has set its flags
        EXPECT_EQ(ui.byId("sign-in-glow").frame().width, reduce ? 480 : 560) << reduce;
        auto const bar = ui.byId("listening-bar-3").frame().height;
        // With motion reduced the bar stays at 0.55 of its 28 points, which is 15.4.
        EXPECT_NEAR(bar, reduce ? 0.55 * 28 : 28, 1e-9) << reduce;
    }
    EXPECT_EQ(signInGlow(false), (SignInGlow { 0.035, 480 }));
    EXPECT_EQ(signInGlow(true), (SignInGlow { 0.07, 560 }));
    EXPECT_EQ(ListeningToOrvalinCard::barHeight(0, false, false), 4);
    EXPECT_NEAR(ListeningToOrvalinCard::barHeight(7, true, true), 11, 1e-9);
}

TEST_F(SignInScreen, TheThemeMenuListsTheModesInOrderAndShowsTheCurrentSymbol)
{
    std::vector<AppearanceMode> modes;
    for (auto const& item : themeMenuItems())
        modes.push_back(item.mode);
    EXPECT_EQ(
        modes, (std::vector<AppearanceMode> { AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark }));
    show(false);
    for (auto const mode : { AppearanceMode::dark, AppearanceMode::system, AppearanceMode::light }) {
        // Set anew in each pass, since the pass before ended by picking light. In the last pass
        // light is already current, and picking it again has to leave it so.
        model->appearanceMode = mode;
        auto ui = inspect({ 1240, 800 });
        EXPECT_TRUE(ui.exists([&](ui::Node const& n) {
            return n.kind == ui::NodeKind::symbol && n.symbol == themeSymbol(mode);
        })) << rawValue(mode);
        ui.byId("sign-in-theme").press();
        std::vector<double> tops;
        for (auto const& item : themeMenuItems())
            tops.push_back(ui.byId("sign-in-theme-" + std::string(rawValue(item.mode))).frame().y);
        EXPECT_TRUE(tops[0] < tops[1] && tops[1] < tops[2]) << rawValue(mode);
        ui.byId("sign-in-theme-light").press();
        EXPECT_EQ(*model->appearanceMode, AppearanceMode::light);
        EXPECT_EQ(peers.defaults.stringForKey("orvalin.appearance"), std::optional<std::string>("light"));
    }
}

} // namespace
} // namespace lumora::test
