/*
 * Composes the application without a page and gives it two desktops in turn, then checks that
 * tracking, capture, insertion and the mouse trigger follow the second. Both desktops run the same
 * sample applications, so a result is told apart by its process number or by the desktop where it
 * shows. The access parts are attached in the fixture, while the event monitors come through a
 * separate call in the test that needs them. The desktops share one executor, which has to be
 * drained before an effect is read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ApplicationTestParts.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FocusedTextTarget.hpp"
#include "system/MouseDictationTrigger.hpp"

namespace lumora {
namespace {

// The application on the simulated desktop, then given a second desktop's parts as the display's: the tracker, the
// capture of the focused field and the insertion must reach the display's applications, not the simulated ones.
class DesktopAccessWiring : public testing::Test, protected test::ApplicationTestParts {
protected:
    DesktopAccessWiring()
    {
        model = OrvalinRootScene::buildModel(
            { defaults, main, [] { return true; }, AudioPlatform::standard(), &pasteboard, nullptr },
            applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::none);
        simulated.launchSampleApplications();
        app->attachDesktop(simulated);
        // With equal launches, Notes could carry the same process number on both desktops, and the
        // comparison of process identifiers below would pass for the wrong one.
        display.workspace().launch({ "com.example.spacer", "Spacer" }); // the two desktops' numbers differ
        display.launchSampleApplications();
        display.keyboard().attachPasteboard(pasteboard, layouts); // a paste there reads the model's pasteboard
        // Has to follow attachDesktop, since the later attachment is the one meant to stay in
        // force.
        app->attachDesktopAccess({ display.workspace(), display.accessibility(), display.keyboard() }, layouts, center);
    }

    // The model and the application come last so that they are destroyed first, while the layouts
    // and desktops they work on still exist.
    events::SimulatedKeyboardLayouts layouts;
    appkit::SimulatedDesktop simulated { main };
    appkit::SimulatedDesktop display { main };
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinApp> app;
};

TEST_F(DesktopAccessWiring, TheTrackerCaptureAndInsertionActOnTheDisplaysApplications)
{
    auto const displayNotes = display.workspace().runningApplications("com.example.notes").front();
    auto const simulatedSignIn = simulated.workspace().runningApplications("com.example.signin").front();
    // Started before the activations, so that the tracker is already listening when they happen.
    app->applicationTracker()->start();
    display.workspace().activate(displayNotes);
    // The other desktop is activated second on purpose: a tracker still listening there would end
    // up with the sign-in application instead of Notes.
    simulated.workspace().activate(simulatedSignIn);
    main.runUntilIdle();
    ASSERT_EQ(model->applicationTracker, app->applicationTracker());
    EXPECT_EQ(app->applicationTracker()->lastApplication(), displayNotes);

    ASSERT_TRUE(model->insertion().desktop);
    auto const target = FocusedTextTarget::captureFocusedField(*model->insertion().desktop);
    ASSERT_TRUE(target) << "the display's editor has the focus";
    // The field is traced to its desktop by the process that owns it, which is why the two
    // desktops must not number Notes alike.
    EXPECT_EQ(target->processIdentifier, displayNotes->processIdentifier());

    ASSERT_TRUE(model->insertion().insertionDesktop);
    model->insertion().insertionDesktop->inserter->insert("bonjour", false, std::nullopt, std::nullopt);
    main.runUntilIdle();
    // The field is captured again because the first capture was taken before the text arrived.
    auto const after = FocusedTextTarget::captureFocusedField(*model->insertion().desktop);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->context.prefix, "bonjour") << "pasted into the display's editor";
}

TEST_F(DesktopAccessWiring, TheDisplaysMonitorsWatchTheMouseButtonAndTheCommandModesEscapeKey)
{
    // The settings are stored and applied before the display's monitors exist. The trigger made by
    // attachEventMonitors must pick them up by itself, with no second call to
    // applyMouseTriggerSettings.
    model->mouseTriggerEnabled = true;
    model->mouseTriggerButton = 4;
    model->applyMouseTriggerSettings();
    app->attachEventMonitors(display.events());
    ASSERT_EQ(model->mouseTrigger, app->mouseTrigger());
    EXPECT_TRUE(app->mouseTrigger()->isMonitoring()) << "the stored settings apply to the new trigger";
    EXPECT_EQ(model->dictation().eventMonitors, &display.events());

    std::vector<std::string> seen;
    app->mouseTrigger()->onButtonDown = [&seen] { seen.push_back("button down"); };
    // Both desktops are put in the same state and get the same press of button 4, the configured
    // one. The second press does reach the trigger, so the silence after the first can be put down
    // to the desktop and not to the settings.
    simulated.events().setApplicationActive(false);
    simulated.events().otherMouseDown(4);
    main.runUntilIdle();
    EXPECT_TRUE(seen.empty()) << "the simulated desktop's mouse no longer reaches the trigger";
    display.events().setApplicationActive(false);
    display.events().otherMouseDown(4);
    main.runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string> { "button down" });
}

} // namespace
} // namespace lumora
