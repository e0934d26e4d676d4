/*
 * Compares what the look functions return with tables of exact values, one row per state, then
 * renders small view graphs and searches their nodes for animations and scale modifiers. The look
 * tests call the functions directly and need no graph. The motion tests read a ui::ViewGraph
 * through a ui::Inspector; the focus test also gives its graph an executor, because its result
 * depends on which turn has run.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/onboarding/AuthButtonStyles.hpp"
#include "ui/pages/onboarding/AuthField.hpp"

// The sign-in form's field row and button faces: their looks by state, and which of their animations stay when the
// person asked for reduced motion.

namespace lumora {
namespace {

// Focus outranks hover: the first two rows differ in the pointer alone and expect the same look.
// Without focus, hovering raises the first value from 0.035 to 0.05 and the third from 0.09 to
// 0.14.
TEST(AuthLooks, TheFieldRowByState)
{
    struct Row {
        char const* name;
        bool focused, hovering;
        AuthFieldLook look;
    };
    for (auto const& row : { Row { "focused", true, false, { 0.06, true, 0.7, 1.5 } },
             Row { "focused, pointer over it", true, true, { 0.06, true, 0.7, 1.5 } },
             Row { "pointer over it", false, true, { 0.05, false, 0.14, 1 } },
             Row { "at rest", false, false, { 0.035, false, 0.09, 1 } } }) {
        EXPECT_EQ(authFieldLook(row.focused, row.hovering), row.look) << row.name;
    }
}

// Hover alone picks the third and fourth values, 14 and 5 against 10 and 3, and press alone picks
// the last, 0.985 against 1. The first two depend on both, with press winning.
TEST(AuthLooks, ThePrimaryButtonByState)
{
    struct Row {
        char const* name;
        bool pressed, hovering;
        AuthPrimaryLook look;
    };
    for (auto const& row : { Row { "pressed, pointer over it", true, true, { 0.86, 0.15, 14, 5, 0.985 } },
             Row { "pressed, pointer elsewhere", true, false, { 0.86, 0.15, 10, 3, 0.985 } },
             Row { "pointer over it", false, true, { 0.94, 0.32, 14, 5, 1 } },
             Row { "at rest", false, false, { 1, 0.22, 10, 3, 1 } } }) {
        EXPECT_EQ(authPrimaryLook(row.pressed, row.hovering), row.look) << row.name;
    }
}

// A disabled button ignores the pointer: both its rows keep the resting 0.04, while the first
// value falls to 0.55 and the third to 0.06.
TEST(AuthLooks, TheSecondaryButtonByState)
{
    struct Row {
        char const* name;
        bool pressed, hovering, enabled;
        AuthSecondaryLook look;
    };
    for (auto const& row : { Row { "pressed", true, false, true, { 1, 0.08, 0.1 } },
             Row { "pointer over it", false, true, true, { 1, 0.065, 0.1 } },
             Row { "at rest", false, false, true, { 1, 0.04, 0.1 } },
             Row { "disabled, pointer over it", false, true, false, { 0.55, 0.04, 0.06 } },
             Row { "disabled", false, false, false, { 0.55, 0.04, 0.06 } } }) {
        EXPECT_EQ(authSecondaryLook(row.pressed, row.hovering, row.enabled), row.look) << row.name;
    }
}

std::vector<ui::Animation> animations(ui::Inspector& ui)
{
    std::vector<ui::Animation> found;
    for (auto const& ref : ui.all([](ui::Node const& n) { return n.animation.has_value(); }))
        found.push_back(*ref.node().animation);
    return found;
}

// Reduced motion keeps the primary button's press and drops every hover fade.
TEST(AuthMotion, ReducedMotionKeepsOnlyThePressOfThePrimaryButton)
{
    struct Row {
        char const* name;
        bool reduceMotion;
        std::size_t animations;
    };
    for (auto const& row : { Row { "full motion", false, 3 }, Row { "reduced motion", true, 1 } }) {
        ui::ViewGraph graph { ui::column(
            { ui::button("Se connecter", [] {}).buttonStyle(AuthPrimaryButtonStyle {}),
                ui::View(AuthField { "envelope", false,
                    ui::textField("E-mail", ui::Binding<std::string>([] { return std::string(); }, [](std::string) {})),
                    ui::emptyView() }) })
                                  .environment(ui::env::reduceMotion, row.reduceMotion) };
        ui::Inspector ui { graph };
        auto const found = animations(ui);
        // Ends the test on a wrong count, since found[0] below needs at least one element.
        ASSERT_EQ(found.size(), row.animations) << row.name;
        if (row.reduceMotion) {
            EXPECT_EQ(found[0].durationSeconds, 0.12);
            EXPECT_EQ(found[0].curve, "easeOut");
        }
    }
}

// The focus ring shows and hides at once, either way: the render that moves it carries no animation, and the
// hover fades again from the next turn of the main loop.
TEST(AuthMotion, FocusChangesAtOnceWhileTheHoverFades)
{
    struct Form {
        ui::State<bool> focused = false;
        ui::View body() const
        {
            // The press handler outlives this call to body, so it keeps its own copy of the form
            // rather than a pointer to it. The copy's state must still drive the same graph.
            auto const self = *this;
            return ui::column({ AuthField { "envelope", *focused,
                                    ui::textField("E-mail",
                                        ui::Binding<std::string>([] { return std::string(); }, [](std::string) {})),
                                    ui::emptyView() },
                ui::button("focus", [self] { self.focused.set(!*self.focused); }) });
        }
    };
    // Declared before the graph, which is given a pointer to the executor, so both are destroyed
    // after it. Queued turns wait for runUntilIdle, which lets the test look between a press and
    // the next turn.
    ManualClock clock;
    MainExecutor main { clock };
    ui::ViewGraph graph { ui::View(Form {}).environment(ui::env::mainExecutor, static_cast<Executor*>(&main)) };
    ui::Inspector ui { graph };
    auto const fades
        = [&] { return ui.exists([](ui::Node const& n) { return n.animation.has_value() && n.onHover != nullptr; }); };
    EXPECT_TRUE(fades()) << "at rest";
    ui.byText("focus").press();
    EXPECT_FALSE(fades()) << "focused";
    main.runUntilIdle();
    // Focus is off again after this press, the state in which the first check found a fade. Its
    // absence now can therefore only come from the change itself.
    ui.byText("focus").press();
    EXPECT_FALSE(fades()) << "the render that takes the ring away";
    main.runUntilIdle();
    EXPECT_TRUE(fades()) << "the next turn";
}

// The page reports a press held down: the face shows it pressed until the button is let go.
TEST(AuthMotion, AHeldPrimaryButtonIsDrawnPressed)
{
    ui::ViewGraph graph { ui::button("Se connecter", [] {}).buttonStyle(AuthPrimaryButtonStyle {}) };
    ui::Inspector ui { graph };
    // Gives the first horizontal scale found. With none it gives 0, which equals neither 1 nor
    // 0.985, so a face without a scale modifier fails each check below.
    auto scaleOf = [&] {
        for (auto const& ref : ui.all([](ui::Node const& n) { return !n.modifiers.empty(); })) {
            for (auto const& modifier : ref.node().modifiers) {
                if (auto const* scale = std::get_if<ui::Scale>(&modifier))
                    return scale->x;
            }
        }
        return 0.0;
    };
    EXPECT_EQ(scaleOf(), 1);
    ui.byText("Se connecter").hold(true);
    EXPECT_EQ(scaleOf(), 0.985);
    ui.byText("Se connecter").hold(false);
    EXPECT_EQ(scaleOf(), 1);
}

} // namespace
} // namespace lumora
