/*
 * Tests a monitor that calls a handler on Escape, both while the application is active and while
 * another one is. The other application still receives the key, whereas the key window doesn't.
 * The tests run main until idle before they count escapes.
 */
#include "system/CommandModeEscapeMonitor.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using events::InputEvent;

class CommandModeEscapeMonitorTest : public ::testing::Test {
protected:
    std::size_t keyDowns(std::vector<InputEvent> const& received, events::KeyCode keyCode) const
    {
        // Adds one per matching key-down event, as true converts to 1. Other event types for the
        // same key are left out.
        std::size_t count = 0;
        for (auto const& event : received) {
            count += event.type == InputEvent::Type::keyDown && event.keyCode == keyCode;
        }
        return count;
    }

    ManualClock clock;
    MainExecutor main { clock };
    events::SimulatedDesktopEvents desktop { main };
    CommandModeEscapeMonitor monitor { desktop };
    int escapes = 0;
};

TEST_F(CommandModeEscapeMonitorTest, EscapeElsewhereCancelsAndStillArrives)
{
    desktop.setApplicationActive(false);
    monitor.start([this] { ++escapes; });
    desktop.pressKey(events::escapeKeyCode, events::shiftFlag); // modifiers held still count
    // A key other than Escape, which must not raise the count.
    desktop.pressKey(0);
    main.runUntilIdle();
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(keyDowns(desktop.otherApplicationEvents(), events::escapeKeyCode), 1u);
}

TEST_F(CommandModeEscapeMonitorTest, EscapeInTheKeyWindowCancelsAndIsSwallowed)
{
    desktop.setApplicationActive(true);
    monitor.start([this] { ++escapes; });
    desktop.pressKey(events::escapeKeyCode);
    desktop.pressKey(0);
    main.runUntilIdle();
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(keyDowns(desktop.keyWindowEvents(), events::escapeKeyCode), 0u);
    EXPECT_EQ(keyDowns(desktop.keyWindowEvents(), 0), 1u) << "other keys pass";
}

TEST_F(CommandModeEscapeMonitorTest, StartsOnceAndAfterStopHearsNothing)
{
    monitor.start([this] { ++escapes; });
    // Adding 100 makes a call of this second handler visible: the total would be 100 or 101
    // instead of 1.
    monitor.start([this] { escapes += 100; });
    EXPECT_EQ(desktop.monitorCount(), 2u);
    desktop.pressKey(events::escapeKeyCode);
    main.runUntilIdle();
    EXPECT_EQ(escapes, 1) << "the first handler stays in effect";

    monitor.stop();
    // The repeated call checks that stopping a monitor that is already stopped changes nothing.
    monitor.stop();
    EXPECT_EQ(desktop.monitorCount(), 0u);
    EXPECT_FALSE(monitor.isRunning());
    desktop.pressKey(events::escapeKeyCode);
    main.runUntilIdle();
    EXPECT_EQ(escapes, 1);
}

} // namespace
} // namespace lumora
