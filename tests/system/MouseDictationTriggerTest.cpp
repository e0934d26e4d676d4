/*
 * Checks which mouse buttons start and end dictation. Simulated clicks go through the desktop's
 * event monitors to the trigger, whose two callbacks append "down" and "up" to a list that the
 * tests compare. The main executor must be drained after a click before that list is read.
 */
#include "system/MouseDictationTrigger.hpp"

#include "platform/events/SimulatedDesktopEvents.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct MouseCase {
    char const* name;
    bool enabled;
    int configured;
    int pressed;
    bool applicationActive;
    std::vector<std::string> reported;
};

class MouseTrigger : public ::testing::TestWithParam<MouseCase> {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    events::SimulatedDesktopEvents desktop { main };
    MouseDictationTrigger trigger { desktop, main };
    std::vector<std::string> reported;

    void SetUp() override
    {
        trigger.onButtonDown = [this] { reported.push_back("down"); };
        trigger.onButtonUp = [this] { reported.push_back("up"); };
    }
    void click(int button)
    {
        // Press and release are both sent before the executor runs, so a full click has to come
        // out as "down" then "up", in that order.
        desktop.otherMouseDown(button);
        desktop.otherMouseUp(button);
        main.runUntilIdle();
    }
};

TEST_P(MouseTrigger, Reports)
{
    auto const& c = GetParam();
    desktop.setApplicationActive(c.applicationActive);
    trigger.configure(c.enabled, c.configured);
    click(c.pressed);
    EXPECT_EQ(reported, c.reported);
    // The simulated desktop files events by who is in front: the own key window if the application
    // is active, another application otherwise. Two events are the press and the release.
    auto const& received = c.applicationActive ? desktop.keyWindowEvents() : desktop.otherApplicationEvents();
    EXPECT_EQ(received.size(), 2U) << "the click is never swallowed";
}

// The two refused rows configure 1 and 40 but press 2: a refused number must not leave button 2
// reporting instead.
INSTANTIATE_TEST_SUITE_P(Table, MouseTrigger,
    ::testing::Values(MouseCase { "ConfiguredButtonElsewhere", true, 3, 3, false, { "down", "up" } },
        MouseCase { "ConfiguredButtonInOwnWindow", true, 3, 3, true, { "down", "up" } },
        MouseCase { "OtherButton", true, 3, 4, false, {} }, MouseCase { "Disabled", false, 3, 3, false, {} },
        MouseCase { "ButtonOneRefused", true, 1, 2, false, {} },
        MouseCase { "ButtonFortyRefused", true, 40, 2, false, {} }),
    [](auto const& info) { return std::string(info.param.name); });

// Uses the parameterized fixture without a parameter, so GetParam must not be called here.
TEST_F(MouseTrigger, ReconfiguringLeavesOnlyTheNewButton)
{
    desktop.setApplicationActive(false);
    trigger.configure(true, 3);
    trigger.configure(true, 5);
    // Counted after two configure calls: monitors left over from button 3 would raise the number.
    EXPECT_EQ(desktop.monitorCount(), 4U);
    click(3);
    EXPECT_TRUE(reported.empty());
    click(5);
    EXPECT_EQ(reported, (std::vector<std::string> { "down", "up" }));
    trigger.configure(false, 5);
    EXPECT_EQ(desktop.monitorCount(), 0U);
    // Disabling removes the monitors but keeps the configured number.
    EXPECT_EQ(trigger.buttonNumber(), 5);
}

} // namespace
} // namespace lumora
