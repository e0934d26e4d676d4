/*
 * Tests the shortcut lists of AutomationSettingsModel, which live in three places that must agree:
 * the lists the model publishes, the hot keys GlobalShortcutManager registers on the simulated
 * desktop, and the saved preferences. Making the model publishes and registers the lists, so
 * anything meant to disturb this is set up before makeModel(). Additions and removals go through
 * the model, and a refused one sets shortcutError and leaves the published list as it was.
 */
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/loginitem/ScriptedLoginService.hpp"
#include "platform/loginitem/ScriptedProcessLauncher.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "system/GlobalShortcutManager.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using M = ShortcutModifier;
using K = ShortcutKey;
using Target = AutomationSettingsModel::ShortcutTarget;

GlobalShortcut controlOption(K key) { return { { M::control, M::option }, key }; }
GlobalShortcut command(K key) { return { { M::command }, key }; }

std::vector<std::string> automationLabels(std::vector<GlobalShortcut> const& shortcuts)
{
    std::vector<std::string> names;
    for (auto const& shortcut : shortcuts) {
        names.push_back(shortcut.displayName());
    }
    return names;
}

class AutomationShortcuts : public ::testing::Test {
protected:
    std::unique_ptr<AutomationSettingsModel> makeModel()
    {
        return std::make_unique<AutomationSettingsModel>(main, defaults, manager,
            AutomationSettingsModel::LoginItemParts { std::make_shared<loginitem::ScriptedLoginService>(),
                LaunchAgentFallback(home.path(), "com.orvalin.desktop", "/opt/Orvalin/Orvalin",
                    std::make_shared<loginitem::ScriptedProcessLauncher>()) });
    }
    std::vector<std::string> shown(AutomationSettingsModel const& model, Target const& target)
    {
        return automationLabels(model.shortcuts->at(target));
    }

    // Declaration order matters: clock, main, desktop, layouts and defaults are passed to members
    // further down, so they must be built before them.
    test::TemporaryFolder home;
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    events::SimulatedDesktopEvents desktop { main };
    events::SimulatedKeyboardLayouts layouts;
    GlobalShortcutManager manager { desktop, layouts, defaults, main };
    // Reads the same defaults as the model, so it shows what was saved rather than what is
    // published.
    ShortcutPreferences saved { defaults };
};

TEST_F(AutomationShortcuts, AFreshModelPublishesAndRegistersTheDefaultLists)
{
    auto model = makeModel();
    EXPECT_EQ(shown(*model, Target::dictation()), (std::vector<std::string> { "⌃⌥W" }));
    std::vector<std::vector<std::string>> actions;
    for (auto action : allGlobalShortcutActions) {
        actions.push_back(shown(*model, Target::forAction(action)));
    }
    EXPECT_EQ(
        actions, (std::vector<std::vector<std::string>> { { "⌃⌥C" }, { "⌃⌥S" }, { "⌃⌥K" }, { "⌃⌥V" }, {}, {}, {} }));
    EXPECT_TRUE(*model->shortcutIsActive);
    // One hot key for dictation and four for actions; the three actions with an empty list
    // register none.
    EXPECT_EQ(desktop.activeHotKeys().size(), 5u);
    EXPECT_FALSE(model->shortcutError->has_value());
}

TEST_F(AutomationShortcuts, AtMostFourPerTarget)
{
    auto model = makeModel();
    // ⌃⌥W is there by default, so these two make three and leave room for one. ⌘D then makes four
    // and closes the list.
    for (K key : { K::a, K::b }) {
        model->addShortcut(command(key), Target::dictation());
    }
    EXPECT_TRUE(model->canAddShortcut(Target::dictation()));
    model->addShortcut(command(K::d), Target::dictation());
    EXPECT_FALSE(model->canAddShortcut(Target::dictation()));
    EXPECT_EQ(automationLabels(saved.loadDictationShortcuts()), (std::vector<std::string> { "⌃⌥W", "⌘A", "⌘B", "⌘D" }));

    // The fifth is refused with a message instead of replacing one of the four. The limit counts
    // per target, so another action can still take a shortcut.
    model->addShortcut(command(K::e), Target::dictation());
    EXPECT_EQ(*model->shortcutError, "Quatre combinaisons maximum par action.");
    EXPECT_EQ(shown(*model, Target::dictation()), (std::vector<std::string> { "⌃⌥W", "⌘A", "⌘B", "⌘D" }));
    EXPECT_TRUE(model->canAddShortcut(Target::forAction(GlobalShortcutAction::dictateToSlack)));
}

TEST_F(AutomationShortcuts, RemovingTheSecondLeavesTheFirstRegisteredAndSaved)
{
    auto model = makeModel();
    model->addShortcut(command(K::d), Target::dictation());
    model->removeShortcut(command(K::d), Target::dictation());
    EXPECT_EQ(shown(*model, Target::dictation()), (std::vector<std::string> { "⌃⌥W" }));
    EXPECT_EQ(automationLabels(saved.loadDictationShortcuts()), (std::vector<std::string> { "⌃⌥W" }));
    // The removal has to reach the manager too, otherwise ⌘D would stay registered though it is no
    // longer shown or saved.
    EXPECT_EQ(manager.dictationShortcuts(), (std::vector<GlobalShortcut> { controlOption(K::w) }));
    EXPECT_FALSE(model->shortcutError->has_value());
}

TEST_F(AutomationShortcuts, ARefusedCaptureShowsWhyAndRegistersTheSuspendedListAgain)
{
    auto model = makeModel();
    // The recorder's begin handler suspends the target, then the capture is refused.
    manager.unregisterDictationHotKeys();
    // ⌃⌥C belongs to an action by default, so adding it to dictation is a clash. The refusal must
    // also register ⌃⌥W again, because the suspension above took it off.
    model->addShortcut(controlOption(K::c), Target::dictation());

    EXPECT_EQ(*model->shortcutError, "Cette combinaison est déjà liée à une autre action de Orvalin.");
    EXPECT_EQ(shown(*model, Target::dictation()), (std::vector<std::string> { "⌃⌥W" }));
    EXPECT_EQ(manager.dictationShortcuts(), (std::vector<GlobalShortcut> { controlOption(K::w) }));
    EXPECT_EQ(automationLabels(saved.loadDictationShortcuts()), (std::vector<std::string> { "⌃⌥W" }))
        << "nothing saved";
}

TEST_F(AutomationShortcuts, AnAbandonedRecordingRegistersTheSavedActionListAgain)
{
    auto model = makeModel();
    // Takes the hot keys off in the manager without going through the model, so reloadShortcuts()
    // has to put ⌃⌥S back.
    manager.unregisterActionHotKeys(GlobalShortcutAction::openScratchpad);
    model->reloadShortcuts(Target::forAction(GlobalShortcutAction::openScratchpad));
    EXPECT_EQ(manager.actionShortcuts(GlobalShortcutAction::openScratchpad),
        (std::vector<GlobalShortcut> { controlOption(K::s) }));
    EXPECT_FALSE(model->shortcutError->has_value());
}

TEST_F(AutomationShortcuts, ADictationListThatCannotBeRegisteredAtStartUpStopsTheRest)
{
    // The combination is taken before the model is made, since that is when registration happens.
    desktop.holdElsewhere(13, events::hotKeyControlMask | events::hotKeyOptionMask); // ⌃⌥W
    auto model = makeModel();
    EXPECT_EQ(*model->shortcutError, "Ce raccourci est déjà utilisé par le bureau ou une autre application.");
    EXPECT_FALSE(*model->shortcutIsActive);
    // Empty rather than four: once dictation fails, the action lists aren't registered either,
    // though the dictation list stays published.
    EXPECT_TRUE(desktop.activeHotKeys().empty());
    EXPECT_EQ(shown(*model, Target::dictation()), (std::vector<std::string> { "⌃⌥W" }));
}

} // namespace
} // namespace lumora
