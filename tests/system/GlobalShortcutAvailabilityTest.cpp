/*
 * Checks how the onboarding permission refresh reports whether global shortcuts work. A model is
 * built around a real shortcut manager running on simulated desktop events, or around none, and
 * the refresh then drives registration through it. The outcome is read from the published
 * availability flag, and the success case also reads the manager's list and the desktop's active
 * hot keys.
 */
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/GlobalShortcutManager.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The permission refresh registers the saved shortcuts and publishes whether that worked.
class GlobalShortcutAvailability : public ::testing::Test {
protected:
    std::unique_ptr<LumoraModel> makeModel(GlobalShortcutManager* manager)
    {
        LumoraModel::Services services { defaults, main, [] { return false; } };
        services.shortcutManager = manager;
        return std::make_unique<LumoraModel>(services, nullptr, nullptr, LocalUsageStore(defaults), nullptr);
    }

    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    events::SimulatedDesktopEvents desktop { main };
    events::SimulatedKeyboardLayouts layouts;
    // Declared last so that it is destroyed first, while the desktop it unregisters its hot keys
    // from still exists.
    GlobalShortcutManager manager { desktop, layouts, defaults, main };
};

TEST_F(GlobalShortcutAvailability, ThePermissionRefreshRegistersTheSavedLists)
{
    auto model = makeModel(&manager);
    model->onboarding().refreshPermissionStatus();
    EXPECT_TRUE(*model->onboarding().globalShortcutAvailable);
    EXPECT_EQ(manager.dictationShortcuts(), std::vector<GlobalShortcut> { GlobalShortcut::defaultDictation() });
    EXPECT_EQ(desktop.activeHotKeys().size(), 5u) << "dictation and the four actions with a default";
}

TEST_F(GlobalShortcutAvailability, AnUnregistrableDictationListOrNoManagerMeansUnavailable)
{
    // This is the default dictation combination, and nothing is saved here, so the refresh tries
    // exactly the one that is taken.
    desktop.holdElsewhere(13, events::hotKeyControlMask | events::hotKeyOptionMask); // ⌃⌥W
    auto model = makeModel(&manager);
    // Starting from true proves that the refresh itself writes false.
    model->onboarding().globalShortcutAvailable = true;
    model->onboarding().refreshPermissionStatus();
    EXPECT_FALSE(*model->onboarding().globalShortcutAvailable);

    auto without = makeModel(nullptr);
    without->onboarding().globalShortcutAvailable = true;
    without->onboarding().refreshPermissionStatus();
    EXPECT_FALSE(*without->onboarding().globalShortcutAvailable);
}

} // namespace
} // namespace lumora
