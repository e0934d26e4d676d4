// The Fn trigger on a keyboard without an Fn key: a modifier alone, seen by a global monitor, stands in for it.
#include "platform/events/StandInFunctionKeyTaps.hpp"

#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/SeenEvents.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using events::StandInFunctionKeyTaps;

class StandInFunctionKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With another application in front, events are delivered where global monitors see them.
        desktop.setApplicationActive(false);
        desktop.addGlobalMonitor(events::keyDownMask | events::keyUpMask | events::flagsChangedMask,
            [this](events::InputEvent const& event) { note("passed " + std::to_string(event.keyCode)); });
        // The trigger below is built on a reference to the installed taps, so a null result has to
        // stop SetUp here.
        taps = StandInFunctionKeyTaps::install(desktop);
        ASSERT_TRUE(taps);
        trigger = std::make_unique<FunctionKeyDictationTrigger>(
            *taps, workspace, keyboard, [] { return true; }, main);
        trigger->onKeyDown = [this] { note("down"); };
        trigger->onKeyUp = [this] { note("up"); };
        trigger->onChord = [this] { note("chord"); };
        main.start();
    }
    void TearDown() override
    {
        // TearDown runs even if SetUp stopped early, and then there may be no trigger. When there
        // is one, it is stopped before the executor it works with.
        if (trigger) {
            trigger->stop();
        }
        main.stop();
    }

    void note(std::string what) { seen.note(std::move(what)); }
    bool waitForSeen(std::string const& what, std::size_t times = 1) { return seen.waitFor(what, times); }
    std::vector<std::string> seenSoFar() { return seen.all(); }

    ManualClock clock;
    MainExecutor main { clock };
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    events::SimulatedDesktopEvents desktop { main };
    std::unique_ptr<StandInFunctionKeyTaps> taps;
    // Declared after the taps and so destroyed before them, since it refers to them.
    std::unique_ptr<FunctionKeyDictationTrigger> trigger;

    test::SeenEvents seen;
};

TEST_F(StandInFunctionKey, RightControlAloneIsPressedAndReleasedWhileEveryKeyStillPasses)
{
    ASSERT_TRUE(trigger->start());
    // The first press comes as key down and key up, with flags that show the state before the
    // event: Control is absent on the way down and present on the way up.
    desktop.keyDown(StandInFunctionKeyTaps::rightControlKeyCode); // as the X11 monitors report a modifier
    desktop.keyUp(StandInFunctionKeyTaps::rightControlKeyCode, events::controlFlag);
    // The second press comes as two flag changes, with flags that show the state after the event.
    // Control present means down and absent means up; Shift is held throughout and must not spoil
    // the press.
    desktop.flagsChanged(StandInFunctionKeyTaps::rightControlKeyCode, events::controlFlag | events::shiftFlag);
    desktop.flagsChanged(StandInFunctionKeyTaps::rightControlKeyCode, events::shiftFlag);
    desktop.flagsChanged(59, events::controlFlag); // the left Control is no stand-in
    ASSERT_TRUE(waitForSeen("passed 59"));
    // Two presses give two "up" entries. Waiting for the second one ensures that the log is
    // complete enough to count.
    ASSERT_TRUE(waitForSeen("up", 2));
    auto const all = seenSoFar();
    EXPECT_EQ(std::count(all.begin(), all.end(), "down"), 2);
    // Right Control sent four events, two for each press, and none of them may be held back.
    EXPECT_EQ(std::count(all.begin(), all.end(), "passed 62"), 4) << "the application in front still gets the key";
}

TEST_F(StandInFunctionKey, AnotherKeyMakesAChordAndOnlyRightControlAloneIsAPress)
{
    constexpr events::KeyCode c = 8;
    constexpr events::KeyCode leftShift = 56;
    auto const rightControl = StandInFunctionKeyTaps::rightControlKeyCode;
    ASSERT_TRUE(trigger->start());
    desktop.keyDown(rightControl); // Right Ctrl+C: a copy
    desktop.keyDown(c, events::controlFlag);
    desktop.keyUp(c, events::controlFlag);
    desktop.keyUp(rightControl, events::controlFlag);
    // Left Shift is itself a modifier, yet pressed after Right Control it makes a chord just as
    // the letter did.
    desktop.keyDown(rightControl); // Shift pressed after Right Ctrl: Right Ctrl+Shift
    desktop.keyDown(leftShift, events::controlFlag);
    desktop.keyUp(leftShift, events::controlFlag | events::shiftFlag);
    desktop.keyUp(rightControl, events::controlFlag);
    desktop.keyDown(rightControl); // alone again
    desktop.keyUp(rightControl, events::controlFlag);
    // One "up" is enough to wait for: only the third press ends that way, because a chord replaces
    // the "up" of its press.
    ASSERT_TRUE(waitForSeen("up"));

    // This local hides the fixture's trigger for the rest of the test, which is why start is
    // called earlier.
    std::vector<std::string> trigger;
    for (auto const& what : seenSoFar()) {
        if (!what.starts_with("passed")) {
            trigger.push_back(what);
        }
    }
    EXPECT_EQ(trigger, (std::vector<std::string> { "down", "chord", "down", "chord", "down", "up" }));
    auto const all = seenSoFar();
    EXPECT_EQ(std::count(all.begin(), all.end(), "passed 8"), 2) << "the application in front still gets the copy";
}

// A key already down when Right Ctrl goes down was not pressed with it: Right Ctrl is still a press of its own.
TEST_F(StandInFunctionKey, AKeyHeldBeforeRightControlLeavesItAPress)
{
    constexpr events::KeyCode leftControl = 59;
    constexpr events::KeyCode leftShift = 56;
    constexpr events::KeyCode letterA = 0;
    auto const rightControl = StandInFunctionKeyTaps::rightControlKeyCode;
    // The flags show the state before the step. With Left Control held, Right Control goes down
    // with controlFlag already set, so that flag alone cannot tell whether Right Control was down.
    struct Step {
        bool down;
        events::KeyCode key;
        std::uint64_t flags;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps;
    };
    // In the letter row, A repeats after Right Control went down. A second key down for a key that
    // was already held must not count as a chord. Each row releases what it pressed, so the next
    // one starts with no key held.
    std::vector<Case> const cases {
        { "Left Ctrl held",
            { { true, leftControl, 0 }, { true, rightControl, events::controlFlag },
                { false, rightControl, events::controlFlag }, { false, leftControl, events::controlFlag } } },
        // A typist's roll-over: the last letter still down, and repeating, while Right Ctrl goes down.
        { "a letter still down",
            { { true, letterA, 0 }, { true, rightControl, 0 }, { true, letterA, events::controlFlag },
                { false, letterA, events::controlFlag }, { false, rightControl, events::controlFlag } } },
        { "Shift held",
            { { true, leftShift, 0 }, { true, rightControl, events::shiftFlag },
                { false, rightControl, events::shiftFlag | events::controlFlag },
                { false, leftShift, events::shiftFlag } } },
        // As a tool pressing Control_R by name does: Left Ctrl first, released after Right Ctrl.
        { "Control_R by name",
            { { true, leftControl, 0 }, { true, rightControl, events::controlFlag },
                { false, rightControl, events::controlFlag }, { false, leftControl, events::controlFlag } } },
    };
    ASSERT_TRUE(trigger->start());
    // The log is not cleared between rows, so the counts add up: after the third row, three "up"
    // and three "down" are expected, and still no "chord".
    std::size_t presses = 0;
    for (auto const& row : cases) {
        for (auto const& step : row.steps) {
            step.down ? desktop.keyDown(step.key, step.flags) : desktop.keyUp(step.key, step.flags);
        }
        ++presses;
        // Waits for this row's own "up" before counting, and stops at the first row that gives
        // none.
        ASSERT_TRUE(waitForSeen("up", presses)) << row.name;
        std::vector<std::string> heard;
        for (auto const& what : seenSoFar()) {
            if (!what.starts_with("passed")) {
                heard.push_back(what);
            }
        }
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "down"), presses) << row.name;
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "chord"), 0) << row.name;
    }
}

TEST_F(StandInFunctionKey, AStoppedTriggerHearsNothingMore)
{
    ASSERT_TRUE(trigger->start());
    trigger->stop();
    desktop.keyDown(StandInFunctionKeyTaps::rightControlKeyCode);
    // Serves as an end mark: once this later key has been seen by the fixture's monitor, the
    // earlier Right Control has been delivered too.
    desktop.flagsChanged(59, events::controlFlag);
    ASSERT_TRUE(waitForSeen("passed 59"));
    // The exact list shows that the fixture's own monitor still hears both keys while the stopped
    // trigger adds nothing.
    EXPECT_EQ(seenSoFar(), (std::vector<std::string> { "passed 62", "passed 59" }));
}

} // namespace
} // namespace lumora
