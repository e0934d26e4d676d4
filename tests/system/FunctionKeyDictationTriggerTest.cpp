#include "system/FunctionKeyDictationTrigger.hpp"

#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/SeenEvents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

namespace lumora {
namespace {

using namespace std::chrono_literals;
using events::functionFlag;
constexpr auto patience = 10s; // only a broken trigger waits this long
constexpr events::KeyCode fnKey = FunctionKeyDictationTrigger::functionKeyCode;
constexpr events::KeyCode keyA = 0;

// The trigger over the simulated desktop; the main loop runs on its own thread and the tests wait for what reaches
// the handlers and the other application.
class FunctionKeyTriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop.setApplicationActive(false);
        desktop.setTrustProvider([this] { return trusted.load(); });
        desktop.addGlobalMonitor(events::keyDownMask | events::keyUpMask | events::flagsChangedMask,
            [this](events::InputEvent const& event) { note("passed " + std::to_string(event.keyCode)); });
        trigger.onKeyDown = [this] { note("down"); };
        trigger.onKeyUp = [this] { note("up"); };
        main.start();
    }
    void TearDown() override
    {
        trigger.stop();
        main.stop();
    }

    void note(std::string what) { seen.note(std::move(what)); }
    bool waitFor(std::string const& what, std::size_t times = 1) { return seen.waitFor(what, times, patience); }
    std::vector<std::string> seenSoFar() { return seen.all(); }
    std::vector<std::string> logged() const { return log->messages(); }

    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    ScopedLogSink scopedLog { log };
    std::atomic<bool> trusted { true };
    ManualClock clock;
    MainExecutor main { clock };
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    events::SimulatedDesktopEvents desktop { main };
    FunctionKeyDictationTrigger trigger { desktop, workspace, keyboard, [this] { return trusted.load(); }, main };

    test::SeenEvents seen;
};

TEST_F(FunctionKeyTriggerTest, PressAndReleaseAreSwallowedAndReportedOnceEach)
{
    ASSERT_TRUE(trigger.start());
    desktop.flagsChanged(fnKey, functionFlag);
    desktop.keyDown(fnKey, functionFlag); // auto-repeat
    desktop.keyDown(fnKey, functionFlag);
    desktop.flagsChanged(fnKey, 0);
    desktop.pressKey(keyA);
    desktop.flagsChanged(55, events::commandFlag); // Command

    ASSERT_TRUE(waitFor("passed 55"));
    EXPECT_EQ(seenSoFar(), (std::vector<std::string> { "down", "up", "passed 0", "passed 0", "passed 55" }));
    auto const messages = logged();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Accessibility trusted: 1"), messages.end());
}

TEST_F(FunctionKeyTriggerTest, AnUntrustedStartIsFalseWithItsLogLine)
{
    trusted = false;
    EXPECT_FALSE(trigger.start());
    EXPECT_FALSE(trigger.isRunning());
    auto const messages = logged();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                  "Unable to create the Fn event tap; Accessibility permission may be missing"),
        messages.end());
    EXPECT_EQ(desktop.validTapCount(), 0U);
}

TEST_F(FunctionKeyTriggerTest, ARunLoopSourceFailureLeavesNoTap)
{
    desktop.failRunLoopSources(true);
    EXPECT_FALSE(trigger.start());
    EXPECT_EQ(desktop.validTapCount(), 0U);
}

TEST_F(FunctionKeyTriggerTest, TwoRacingStartsMakeOneTap)
{
    auto first = std::async(std::launch::async, [this] { return trigger.start(); });
    auto second = std::async(std::launch::async, [this] { return trigger.start(); });
    ASSERT_EQ(first.wait_for(patience), std::future_status::ready);
    ASSERT_EQ(second.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(desktop.validTapCount(), 1U);
    EXPECT_TRUE(trigger.start()) << "running: true at once";
    EXPECT_EQ(desktop.validTapCount(), 1U);
}

TEST_F(FunctionKeyTriggerTest, ReEnablesItselfAfterTheSystemSwitchesItOff)
{
    ASSERT_TRUE(trigger.start());
    std::size_t round = 0;
    for (auto const reason :
        { events::TapEventType::tapDisabledByTimeout, events::TapEventType::tapDisabledByUserInput }) {
        ++round;
        log->clear();
        desktop.disableTaps(reason);
        desktop.flagsChanged(fnKey, functionFlag);
        desktop.flagsChanged(fnKey, 0);
        ASSERT_TRUE(waitFor("up", round)) << "the tap works again without a restart";
        auto const expected
            = "Fn event tap was disabled (" + std::to_string(std::uint32_t(reason)) + "); re-enabled synchronously";
        auto const messages = logged();
        EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end());
    }
    auto const seenNow = seenSoFar();
    EXPECT_EQ(std::count(seenNow.begin(), seenNow.end(), std::string("passed 63")), 0);
}

TEST_F(FunctionKeyTriggerTest, StoppingWhileHeldForgetsThePressWithoutReportingARelease)
{
    ASSERT_TRUE(trigger.start());
    desktop.flagsChanged(fnKey, functionFlag);
    ASSERT_TRUE(waitFor("down"));
    trigger.stop();
    EXPECT_EQ(desktop.validTapCount(), 0U);
    desktop.flagsChanged(fnKey, 0);
    ASSERT_TRUE(waitFor("passed 63")) << "no tap any more";

    ASSERT_TRUE(trigger.start());
    desktop.flagsChanged(fnKey, functionFlag);
    ASSERT_TRUE(waitFor("down", 2));
    auto const seenNow = seenSoFar();
    EXPECT_EQ(std::count(seenNow.begin(), seenNow.end(), std::string("up")), 0);
}

TEST_F(FunctionKeyTriggerTest, ThePaletteIsDismissedOnlyWhileListed)
{
    ASSERT_TRUE(trigger.start());
    auto const pressAndWait = [this](std::size_t presses) {
        desktop.flagsChanged(fnKey, functionFlag);
        desktop.flagsChanged(fnKey, 0);
        ASSERT_TRUE(waitFor("up", presses));
        // Due after the three dismissals, so it runs after them.
        std::promise<void> done;
        main.postAfter(300ms, [&] { done.set_value(); });
        clock.advance(300ms);
        test::onMain(main, [] {});
        ASSERT_EQ(done.get_future().wait_for(patience), std::future_status::ready);
    };
    pressAndWait(1);
    EXPECT_TRUE(test::onMain(main, [this] { return keyboard.posted().empty(); })) << "no palette, no Escape";

    auto palette = test::onMain(main, [this] {
        return workspace.launch({ FunctionKeyDictationTrigger::characterPaletteIdentifier, "Characters",
            appkit::ApplicationActivationPolicy::accessory });
    });
    pressAndWait(2);
    auto const posted = test::onMain(main, [this] { return keyboard.posted(); });
    ASSERT_EQ(posted.size(), 2U) << "once: the palette is gone after the first dismissal";
    EXPECT_EQ(posted[0].first, (events::KeyboardEvent { events::escapeKeyCode, true, {} }));
    EXPECT_EQ(posted[1].first, (events::KeyboardEvent { events::escapeKeyCode, false, {} }));
    EXPECT_EQ(posted[0].second, events::SyntheticKeyboard::Tap::session);
    EXPECT_TRUE(palette->isTerminated());
    EXPECT_EQ(palette->hideRequests(), 1);
}

} // namespace
} // namespace lumora
