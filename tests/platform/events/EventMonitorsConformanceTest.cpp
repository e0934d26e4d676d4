// The event-monitor conformance suite on the simulated desktop, and what only the simulated desktop offers.
#include "platform/events/EventMonitorsConformance.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace lumora::events {
namespace {

constexpr KeyCode keyA = 0;

// Adapts the simulated desktop to the helper names the shared suite calls, so the suite itself
// never names a simulated type. The members forward straight to one desktop object, and the
// monitors and the scripted input therefore act on the same state.
struct SimulatedMonitorBackend {
    explicit SimulatedMonitorBackend(Executor& main)
        : desktop(main)
    {
        // The helper starts with another application in front. A test that wants keys in its own
        // window has to call activate(true) first, as the local monitor case below does.
        desktop.setApplicationActive(false);
    }
    EventMonitors& monitors() { return desktop; }
    void activate(bool active) { desktop.setApplicationActive(active); }
    void press(KeyCode keyCode, std::uint64_t flags = 0) { desktop.pressKey(keyCode, flags); }
    void click(int button)
    {
        desktop.otherMouseDown(button);
        desktop.otherMouseUp(button);
    }
    std::vector<InputEvent> const& keyWindow() const { return desktop.keyWindowEvents(); }
    std::vector<InputEvent> const& elsewhere() const { return desktop.otherApplicationEvents(); }
    // This counts events, not presses: pressKey produces a key-down and a key-up, so one press
    // that nobody swallows adds two.
    std::size_t keysSeenElsewhere() const { return elsewhere().size(); }
    std::size_t keysSeenByOwnWindow() const { return keyWindow().size(); }
    void settle(MainExecutor& main) { main.runUntilIdle(); }

    SimulatedDesktopEvents desktop;
};

using conformance::keyDownA;

// Local monitors need an application with windows of its own, which the X11 backend is not: this case stays here.
class SimulatedLocalMonitor : public ::testing::Test {
protected:
    // The declaration order matters in this fixture: the executor is built on the clock and the
    // backend on the executor, and members are constructed from top to bottom.
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedMonitorBackend backend { main };
    std::vector<InputEvent> seen;
};

TEST_F(SimulatedLocalMonitor, ALocalMonitorSeesTheApplicationsKeysAndMaySwallowThem)
{
    this->backend.activate(true);
    auto token = this->backend.monitors().addLocalMonitor(keyDownMask, [this](InputEvent const& event) {
        EXPECT_TRUE(this->main.isCurrent());
        this->seen.push_back(event);
        // The return value decides what happens to the event. With flags 0 the event is handed
        // back and travels on; with commandFlag set the result is nullopt, which swallows it.
        return event.modifierFlags & commandFlag ? std::nullopt : std::optional(event);
    });
    ASSERT_TRUE(token);
    auto global = this->backend.monitors().addGlobalMonitor(keyDownMask,
        [this](InputEvent const&) { ADD_FAILURE() << "a global monitor never sees the active application's keys"; });
    ASSERT_TRUE(global);

    // The two presses differ only in the Command flag. The monitor's mask covers key-downs, so it
    // records exactly two events, although each press also produces a key-up.
    this->backend.press(keyA);
    this->backend.press(keyA, commandFlag);
    this->main.runUntilIdle();

    EXPECT_EQ(this->seen, (std::vector<InputEvent> { keyDownA(), keyDownA(commandFlag) })) << "key-down only";
    std::vector<InputEvent> downs;
    // Key-ups lie outside the monitor's mask and may still reach the window, so only the key-downs
    // are compared. Of the two, the one without Command is left.
    for (auto const& event : this->backend.keyWindow()) {
        if (event.type == InputEvent::Type::keyDown) {
            downs.push_back(event);
        }
    }
    EXPECT_EQ(downs, (std::vector<InputEvent> { keyDownA() })) << "the swallowed press never reaches the window";
    EXPECT_TRUE(this->backend.elsewhere().empty());
}

// The scripting that only the simulated desktop offers.
class SimulatedDesktop : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    SimulatedDesktopEvents desktop { main };
};

TEST_F(SimulatedDesktop, RefusedMonitorsGiveNoToken)
{
    desktop.refuseMonitors(true);
    EXPECT_FALSE(desktop.addLocalMonitor(keyDownMask, [](InputEvent const& e) { return std::optional(e); }));
    EXPECT_FALSE(desktop.addGlobalMonitor(keyDownMask, [](InputEvent const&) {}));
    // A refused monitor must not be half registered: the empty token and the count of zero are
    // checked together.
    EXPECT_EQ(desktop.monitorCount(), 0u);
}

TEST_F(SimulatedDesktop, BeepsAreCountedAndButtonsOutsideTheRangeAreRefused)
{
    desktop.beep();
    desktop.beep();
    EXPECT_EQ(desktop.beepCount(), 2u);
    // The accepted buttons end at 31, so 32 is refused, and button 1 lies below the range. Both
    // calls throw instead of posting an event.
    EXPECT_THROW(desktop.otherMouseDown(1), std::invalid_argument);
    EXPECT_THROW(desktop.otherMouseUp(32), std::invalid_argument);
    EXPECT_NO_THROW(desktop.otherMouseDown(31));
}

TEST_F(SimulatedDesktop, TheKeyWindowReceivesWhatPassesTheMonitors)
{
    std::vector<InputEvent> window;
    desktop.setKeyWindow([&](InputEvent const& event) { window.push_back(event); });
    // Nothing here makes the application active, so this also shows that a new simulated desktop
    // starts with its own application in front. A single keyDown without a keyUp gives exactly one
    // event to compare.
    desktop.keyDown(keyA, shiftFlag);
    main.runUntilIdle();
    EXPECT_EQ(window, (std::vector<InputEvent> { keyDownA(shiftFlag) }));
}

} // namespace
} // namespace lumora::events

namespace lumora::events::conformance {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, EventMonitorsConformance, SimulatedMonitorBackend);
} // namespace lumora::events::conformance
