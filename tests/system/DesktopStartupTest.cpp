/*
 * Starts the application without a page and checks its connections to the desktop: trackers and
 * triggers after prepare, an insertion with the pasteboard given back, a start without
 * accessibility, and the release of the desktop when the application goes. The constructor wires
 * everything before it starts the loop thread; from then on the tests act through onMain and wait
 * for named events in seen, which handlers on the desktop's side fill. State can be read directly
 * again once the loop is stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "app/ApplicationTestParts.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "insertion/UniversalTextInserter.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/SeenEvents.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"
#include "system/MouseDictationTrigger.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// The application as it starts, without its page, on a simulated desktop whose Fn key and mouse buttons the tests
// press; the main loop runs on its own thread.
class DesktopStartup : public testing::Test, protected test::ApplicationTestParts {
protected:
    DesktopStartup()
    {
        // Stored before the model is built and the desktop attached, so the first test can find
        // button 4 applied without any call to apply the settings.
        defaults.set("orvalin.mouse-trigger.enabled", true);
        defaults.set("orvalin.mouse-trigger.button", std::int64_t(4));
        model = OrvalinRootScene::buildModel(
            { defaults, main, desktop.trustProvider(), AudioPlatform::standard(), &pasteboard, nullptr },
            applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::none);
        app->attachDesktop(desktop);
        notes = desktop.workspace().launch({ "com.example.notes", "Notes" });
        desktop.workspace().activate(notes);
        // Started last: up to here the constructor's thread is the one that touches the model and
        // the desktop.
        main.start();
    }
    ~DesktopStartup() override
    {
        // With the loop stopped, no queued task can reach the application while it is destroyed.
        // The reset does nothing if a test has already released it.
        main.stop();
        app.reset();
    }

    void note(std::string what) { seen.note(std::move(what)); }
    bool waitFor(std::string const& what) { return seen.waitFor(what); }

    appkit::SimulatedDesktop desktop { main };
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinApp> app;
    std::shared_ptr<appkit::SimulatedApplication> notes;

    test::SeenEvents seen;
};

TEST_F(DesktopStartup, PrepareTracksTheFrontApplicationAndTheTriggersHearTheDesktop)
{
    // Compares pointers: the model must refer to the application's own tracker, not to another one
    // in the same state.
    EXPECT_EQ(model->applicationTracker, app->applicationTracker());
    EXPECT_EQ(model->mouseTrigger->buttonNumber(), 4) << "the stored mouse settings apply as the trigger is given";
    EXPECT_TRUE(model->mouseTrigger->isMonitoring());

    // The handlers are assigned after prepare has run, so nothing it sets up can replace them
    // before the keys are pressed.
    test::onMain(main, [this] {
        model->prepare();
        app->functionKeyTrigger()->onKeyDown = [this] { note("Fn down"); };
        app->mouseTrigger()->onButtonDown = [this] { note("button down"); };
        return 0;
    });
    // Taking the values in one task gives a picture of a single moment. Notes is expected as the
    // last application because the constructor put it in front.
    auto const started = test::onMain(main, [this] {
        return std::tuple(app->applicationTracker()->isStarted(), app->applicationTracker()->lastApplication() == notes,
            *model->onboarding().functionKeyAvailable, desktop.events().validTapCount());
    });
    EXPECT_EQ(started, std::tuple(true, true, true, std::size_t(1)));

    test::onMain(main, [this] {
        // Both are pressed in one task and awaited separately, so the order in which the triggers
        // report does not matter. The button is the stored number 4.
        desktop.setFunctionKeyHeld(true);
        desktop.setMouseButtonHeld(4, true);
        return 0;
    });
    EXPECT_TRUE(waitFor("Fn down"));
    EXPECT_TRUE(waitFor("button down"));
}

TEST_F(DesktopStartup, AnInsertionFromTheModelIsPastedIntoTheFocusedFieldAndThePasteboardPutBack)
{
    // The content is part of the event's name, which lets the test wait for the moment "avant"
    // returns and not for just any change. The connection is kept in a local so that it lasts
    // until the end of the test.
    auto restored = pasteboard.changed().connect([this] { note("pasteboard " + pasteboard.string().value_or("")); });
    auto const outcome = test::onMain(main, [this] {
        auto& fields = desktop.accessibility();
        auto const field = fields.addElement(
            notes->processIdentifier(), accessibility::SimulatedElementSpec::textField("Note : ", { 7, 0 }));
        fields.focus(notes->processIdentifier(), field);
        pasteboard.clearContents();
        pasteboard.setString("avant");
        // Without this, the "pasteboard avant" noted for the setString above would satisfy the
        // final wait before anything had been restored.
        seen.clear(); // the user's own copy above
        model->dictation().transcript = std::string("Bonjour");
        std::optional<TextInsertionResult> result;
        model->insertion().insertTranscriptIntoTarget(false, [&result](auto outcome) { result = outcome; });
        return std::tuple(result, fields.state(field).value, pasteboard.string());
    });
    // When the insertion returns, the field already has the text but the pasteboard still holds
    // "Bonjour"; the user's content comes back in a later step.
    EXPECT_EQ(outcome,
        std::tuple(std::optional(TextInsertionResult::pasted), std::optional<std::string>("Note : Bonjour"),
            std::optional<std::string>("Bonjour")));
    EXPECT_TRUE(waitFor("pasteboard avant")) << "back once the editor's paste has read the pasteboard";
}

TEST_F(DesktopStartup, WithoutAccessibilityNoFnTapIsInstalled)
{
    auto const available = test::onMain(main, [this] {
        // Trust is withdrawn before prepare, so the expected count of zero means that no tap was
        // ever put in place, not that one was removed.
        desktop.setTrusted(false);
        model->prepare();
        return std::pair(*model->onboarding().functionKeyAvailable, desktop.events().validTapCount());
    });
    EXPECT_EQ(available, std::pair(false, std::size_t(0)));
}

TEST_F(DesktopStartup, AModelThatOutlivesTheApplicationNoLongerReachesTheDesktop)
{
    // Done while the application exists, to show that the link did reach the desktop before it was
    // cut.
    test::onMain(main, [this] {
        model->dictation().openURL("mailto:a@example.com");
        return 0;
    });
    // After the stop the model can be examined from this thread without onMain.
    main.stop();
    app.reset();
    EXPECT_EQ(model->applicationTracker, nullptr);
    EXPECT_EQ(model->functionKeyTrigger, nullptr);
    EXPECT_EQ(model->mouseTrigger, nullptr);
    EXPECT_FALSE(model->dictation().openURL);
    EXPECT_FALSE(model->insertion().insertionDesktop);
    EXPECT_FALSE(model->insertion().desktop);
    EXPECT_EQ(desktop.workspace().openedURLs(),
        (std::vector<appkit::SimulatedWorkspace::OpenedURL> { { "mailto:a@example.com", true } }));
    // The destructor stops the loop, so it is set running again to leave the fixture as the
    // constructor did.
    main.start();
}

} // namespace
} // namespace lumora
