/*
 * Checks that a composed application connects its model to its own overlays, and that the
 * connection ends with the application. Two fixtures build the model first and hand it to the
 * application; the tests then drive the model, or simulated key events, and look at the resulting
 * panels. In the shortcut tests a key press goes from the simulated desktop through the shortcut
 * manager and the main executor to the scratchpad panel. Some tests destroy the application early,
 * to see what a surviving model or shortcut manager does alone.
 */
#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "app/ApplicationTestParts.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "overlay/ScratchpadOverlay.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace lumora {
namespace {

// The whole application without its page, so the overlays are the ones it composes.
class ApplicationOverlays : public testing::Test, protected test::ApplicationTestParts {
protected:
    ApplicationOverlays()
    {
        model = OrvalinRootScene::buildModel(
            { defaults, main, [] { return false; }, AudioPlatform::standard(), &pasteboard, nullptr },
            applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::none);
    }

    std::shared_ptr<LumoraModel> model;
    // Declared after the model, so it is destroyed first and can still reach the model while it
    // disconnects.
    std::unique_ptr<OrvalinApp> app;
};

TEST_F(ApplicationOverlays, TheModelOpensTheScratchpadPanelOfTheApplication)
{
    // The panel is made on the first show, so there is none yet.
    EXPECT_EQ(app->scratchpadPanel().panel(), nullptr);
    model->showScratchpadPanel();
    auto const* panel = app->scratchpadPanel().panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isOrderedIn());
    EXPECT_TRUE(model->selectedScratchpadNoteID->has_value());
}

TEST_F(ApplicationOverlays, TheOverlayFollowsTheModelsStyleAndShowsOnTheSimulatedScreen)
{
    EXPECT_EQ(model->overlayController(), &app->overlay());
    model->dictationOverlayStyle = DictationOverlayStyle::terminal;
    // One assignment on the model has to reach both the live overlay state and the stored
    // defaults.
    EXPECT_EQ(*app->overlay().state().style, DictationOverlayStyle::terminal);
    EXPECT_EQ(defaults.stringForKey("orvalin.overlay-style"), "terminal");

    // Set before show, because the frame is compared straight afterwards, with no run of the
    // executor in between.
    app->screens().setReduceMotion(true);
    app->overlay().show(3);
    auto const* panel = app->overlay().panel();
    ASSERT_NE(panel, nullptr);
    auto const screen = app->screens().mainScreen();
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(panel->frame().y, screen->visibleFrame.y + DictationOverlayController::bottomInset);
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(ApplicationOverlays, AModelThatOutlivesTheApplicationNoLongerReachesItsOverlays)
{
    // Only the application goes; the fixture still holds the model, whose overlay pointer must now
    // be null or the calls below would reach destroyed objects.
    app.reset();
    EXPECT_EQ(model->overlayController(), nullptr);
    model->showScratchpadPanel();
    model->dictationOverlayStyle = DictationOverlayStyle::compact;
    EXPECT_EQ(*model->dictationOverlayStyle, DictationOverlayStyle::compact);
}

// The application with system-wide hot keys, ⌃⌥S opening the scratchpad.
class ScratchpadShortcut : public testing::Test, protected test::ApplicationTestParts {
protected:
    ScratchpadShortcut()
    {
        // The key presses must work while the application is in the background.
        desktop.setApplicationActive(false);
        model = OrvalinRootScene::buildModel(
            { defaults, main, [] { return false; }, AudioPlatform::standard(), &pasteboard, nullptr, &shortcuts },
            applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::none);
        shortcuts.updateActionShortcuts(
            { GlobalShortcut { { ShortcutModifier::control, ShortcutModifier::option }, ShortcutKey::s } },
            GlobalShortcutAction::openScratchpad);
    }

    // Whether the panel is shown after the shortcut.
    bool typeShortcut()
    {
        // Key code 1 is S on the ANSI layout chosen below, which with control and option matches
        // the registered shortcut.
        desktop.keyDown(1, events::controlFlag | events::optionFlag);
        desktop.keyUp(1, events::controlFlag | events::optionFlag);
        // Runs the work the key events queued, so the panel is looked at after the shortcut has
        // been handled.
        main.runUntilIdle();
        return app && app->scratchpadPanel().panel() && app->scratchpadPanel().panel()->isOrderedIn();
    }

    events::SimulatedDesktopEvents desktop { main };
    events::SimulatedKeyboardLayouts layouts { events::SimulatedKeyboardLayouts::Layout::usANSI };
    // Built from the desktop and layouts above, and declared before the model and application so
    // that it outlives both.
    GlobalShortcutManager shortcuts { desktop, layouts, defaults, main };
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinApp> app;
};

TEST_F(ScratchpadShortcut, OpensTheFloatingPanelOnlyWhenSignedIn)
{
    // No account email is set yet, so the same keys that open the panel below must do nothing
    // here.
    EXPECT_FALSE(typeShortcut());
    model->account().accountEmail = std::optional<std::string>("marie@example.com");
    EXPECT_TRUE(typeShortcut());
    EXPECT_TRUE(model->selectedScratchpadNoteID->has_value()) << "the notes were reconciled";
}

TEST_F(ScratchpadShortcut, DoesNothingOnceTheApplicationIsGone)
{
    // Signed in first, so that a missing account cannot be the reason why nothing opens.
    model->account().accountEmail = std::optional<std::string>("marie@example.com");
    app.reset();
    // Destroying the application must empty this callback, as the manager lives on and would
    // otherwise call into it.
    EXPECT_FALSE(shortcuts.onOpenScratchpad);
    EXPECT_FALSE(typeShortcut());
}

} // namespace
} // namespace lumora
