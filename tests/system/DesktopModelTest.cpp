/*
 * Checks how the model drives the Fn and mouse triggers when permissions or settings change,
 * without ever running the main loop. The triggers are handed to the model as pointers; a
 * permission refresh or an apply call acts on them at once, and the tests read the effect from the
 * triggers, the simulated desktop and the stored defaults.
 */
#include "app/LumoraModel.hpp"

#include "diagnostics/LocalUsageStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"
#include "system/MouseDictationTrigger.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace lumora {
namespace {

class DesktopModelTest : public ::testing::Test {
protected:
    DesktopModelTest()
    {
        // One flag answers for the desktop, the Fn trigger and the model, so flipping it changes
        // the permission for all three together.
        desktop.setTrustProvider([this] { return trusted.load(); });
        model.functionKeyTrigger = &functionKey;
        model.mouseTrigger = &mouse;
    }

    std::atomic<bool> trusted { true };
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::SimulatedWorkspace workspace { main };
    accessibility::SimulatedAccessibility fields;
    events::SimulatedSyntheticKeyboard keyboard { workspace, fields };
    events::SimulatedDesktopEvents desktop { main };
    FunctionKeyDictationTrigger functionKey { desktop, workspace, keyboard, [this] { return trusted.load(); }, main };
    MouseDictationTrigger mouse { desktop, main };
    // Declared last, so it is destroyed first, while the triggers it points to still exist.
    LumoraModel model { LumoraModel::Services { defaults, main, [this] { return trusted.load(); } }, nullptr, nullptr,
        LocalUsageStore(defaults), nullptr };
};

TEST_F(DesktopModelTest, ThePermissionRefreshRebuildsTheFnTapOnlyWithAccessibility)
{
    model.onboarding().refreshPermissionStatus();
    EXPECT_TRUE(*model.onboarding().functionKeyAvailable);
    EXPECT_EQ(desktop.validTapCount(), 1U);
    model.onboarding().refreshPermissionStatus();
    EXPECT_EQ(desktop.validTapCount(), 1U) << "stopped before it starts again";

    // Flipping the flag notifies nobody; the trigger stops because the next refresh asks again.
    trusted = false;
    model.onboarding().refreshPermissionStatus();
    EXPECT_FALSE(*model.onboarding().accessibilityGranted);
    EXPECT_FALSE(*model.onboarding().functionKeyAvailable);
    EXPECT_FALSE(functionKey.isRunning());
}

TEST_F(DesktopModelTest, MouseSettingsAreClampedStoredAndApplied)
{
    model.mouseTriggerEnabled = true;
    // 40 is above the highest accepted button, so applying brings it down to 31, and the model,
    // the defaults and the trigger must agree on that number.
    model.mouseTriggerButton = 40;
    model.applyMouseTriggerSettings();
    EXPECT_EQ(*model.mouseTriggerButton, 31);
    EXPECT_EQ(defaults.integerForKey("orvalin.mouse-trigger.button"), 31);
    EXPECT_EQ(mouse.buttonNumber(), 31);
    EXPECT_TRUE(mouse.isMonitoring());

    model.mouseTriggerEnabled = false;
    model.applyMouseTriggerSettings();
    EXPECT_EQ(defaults.boolForKey("orvalin.mouse-trigger.enabled"), false);
    EXPECT_FALSE(mouse.isMonitoring());
}

} // namespace
} // namespace lumora
