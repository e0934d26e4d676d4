/*
 * Feeds presses and releases with explicit times to the gesture recognizer and compares the
 * outcome of each step and the final state; a second test covers the modes that decide from the
 * recording state alone. Times are plain numbers passed in, so no clock or waiting is involved.
 */
#include "system/DictationActivationPolicy.hpp"
#include "system/DictationGestureRecognizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lumora {
namespace {

using G = DictationGestureRecognizer;
using O = G::Outcome;

struct Step {
    bool press;
    double at;
    // An empty optional is itself an expectation: the step must produce no outcome.
    std::optional<O> outcome;
};

Step press(double at, std::optional<O> outcome) { return { true, at, outcome }; }
Step release(double at, std::optional<O> outcome) { return { false, at, outcome }; }

struct Timeline {
    char const* name;
    std::vector<Step> steps;
    G::State end;
};

class GestureTimelines : public ::testing::TestWithParam<Timeline> { };

TEST_P(GestureTimelines, GiveTheirOutcomesInOrder)
{
    // Each timeline has its own recognizer, whose state carries over from step to step; a wrong
    // early step can therefore make later ones fail too.
    G recognizer;
    for (std::size_t index = 0; index < GetParam().steps.size(); ++index) {
        auto const& step = GetParam().steps[index];
        auto const outcome = step.press ? recognizer.press(step.at) : recognizer.release(step.at);
        EXPECT_EQ(outcome, step.outcome) << "step " << index << (step.press ? " press at " : " release at ") << step.at;
    }
    // The state includes its time, so this also checks which moment was remembered, such as 10.0
    // and not 10.1 after a repeated press.
    EXPECT_EQ(recognizer.state, GetParam().end);
}

// Comparisons with this value are false, so a press at such a time fits no window and starts a new
// hold; the release at 10.2 then cannot count as long enough and cancels.
double const nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(Table, GestureTimelines,
    ::testing::Values(Timeline { "hold", { press(10.0, O::start), release(10.375, O::stop) }, G::Idle {} },
        Timeline { "holdAtTheThreshold", { press(10.0, O::start), release(10.25, O::stop) }, G::Idle {} },
        Timeline { "doubleTapThenPressStops",
            { press(10.0, O::start), release(10.125, O::cancel), press(10.5, O::startHandsFree),
                release(10.75, std::nullopt), press(15.0, O::stop), release(15.125, std::nullopt) },
            G::Idle {} },
        Timeline { "secondPressAtTheWindowsEdge",
            { press(10.0, O::start), release(10.125, O::cancel), press(10.5, O::startHandsFree) },
            G::HandsFreeHeld {} },
        Timeline { "secondPressTooLateIsANewHold",
            { press(10.0, O::start), release(10.125, O::cancel), press(10.625, O::start) }, G::Pressed { 10.625 } },
        Timeline { "repeatWhilePressedKeepsTheStart", { press(10.0, O::start), press(10.1, std::nullopt) },
            G::Pressed { 10.0 } },
        Timeline { "releaseWhileIdle", { release(3.0, std::nullopt) }, G::Idle {} },
        Timeline { "releaseWhileAwaiting",
            { press(10.0, O::start), release(10.1, O::cancel), release(10.2, std::nullopt) },
            G::AwaitingSecondTap { 10.1 } },
        Timeline { "pressWhileHandsFreeHeld",
            { press(10.0, O::start), release(10.1, O::cancel), press(10.2, O::startHandsFree),
                press(10.3, std::nullopt) },
            G::HandsFreeHeld {} },
        Timeline { "undefinedTimeIsOutsideTheWindow",
            { press(10.0, O::start), release(10.1, O::cancel), press(nan, O::start), release(10.2, O::cancel) },
            G::AwaitingSecondTap { 10.2 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DictationActivationPolicy, SimpleModesDecideFromTheRecordingState)
{
    using A = DictationActivationPolicy::Action;
    using P = DictationActivationPolicy;
    EXPECT_EQ(P::press(ShortcutMode::toggle, false, true), A::start);
    EXPECT_EQ(P::press(ShortcutMode::toggle, true, true), A::stop);
    EXPECT_EQ(P::release(ShortcutMode::toggle, true), std::nullopt);
    EXPECT_EQ(P::press(ShortcutMode::hold, false, true), A::start);
    // A press during a recording is ignored in hold mode, because there the release ends it.
    EXPECT_EQ(P::press(ShortcutMode::hold, true, true), std::nullopt);
    EXPECT_EQ(P::release(ShortcutMode::hold, true), A::stop);
    EXPECT_EQ(P::release(ShortcutMode::hold, false), std::nullopt);
    // The same mode and recording state as two checks earlier, but with the last argument false:
    // the press now stops the recording.
    EXPECT_EQ(P::press(ShortcutMode::hold, true, false), A::stop) << "a menu press follows the toggle rule";
}

} // namespace
} // namespace lumora
