/*
 * Drives the permission callout through a graph whose host passes on the window's facts, while
 * scripted doubles stand in for the system's permissions and for the opener of the settings pane.
 * The tests press a button, let the scripted system answer, run the executor until idle, then read
 * the model and the screen. Guide tests move the fixture's clock in 50 ms ticks and check the
 * sentence, the cursor and what gets drawn. A change of the window's facts has to be rendered
 * before the next tick for the guide to restart.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "library/LibraryModelFixture.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/PrivacySettingsOpener.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/onboarding/PermissionCallout.hpp"

// The inline callout where a permission is missing, over a model whose permissions are scripted, with its guide's
// clock on the manual clock.

namespace lumora {
namespace {

using namespace std::chrono_literals;
using permissions::AuthorizationStatus;

// What the window tells the callout: the system's reduce-motion setting and whether the window is active.
class WindowFacts : public ui::Observable {
public:
    // Published values, so that a write from a test reaches a callout already on screen.
    ui::Published<bool> reduceMotion { *this, false };
    ui::Published<bool> inactive { *this, false };
};

// Reads the window's facts inside body(), so each render hands the callout their current values
// through the environment. An active window is given as key.
struct CalloutHost {
    std::shared_ptr<LumoraModel> model;
    std::shared_ptr<WindowFacts> window;
    PermissionCallout callout;

    ui::View body() const
    {
        return ui::View(callout)
            .environment(ui::env::reduceMotion, *window->reduceMotion)
            .environment(ui::env::controlActiveState,
                *window->inactive ? ui::ControlActiveState::inactive : ui::ControlActiveState::key)
            .environmentObject(model);
    }
};

// Holds the doubles next to the model that uses them: a test scripts and reads the same objects
// the callout reaches through the model. Members are built in the order they are declared, so
// model_ must come before shared_.
class Callout : public test::LibraryModelFixture {
protected:
    Callout()
    {
        // The expected texts are English. The override is shared by the whole process, so the
        // destructor clears it for the tests that follow.
        LanguageOverrideBox::shared().setStored("en");
        model_->onboarding().systemPermissions = system_;
        model_->onboarding().privacySettingsOpener = opener_;
    }
    ~Callout() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    std::unique_ptr<ui::ViewGraph> host(PermissionCallout callout)
    {
        return std::make_unique<ui::ViewGraph>(CalloutHost { shared_, window_, std::move(callout) });
    }
    // Where the guide's cursor stands: its offset from the switch.
    static ui::Point cursorOffset(ui::Inspector& ui)
    {
        // The offset is read from the node's modifiers, not from its frame. With no offset
        // modifier the result is a default point.
        for (auto const& modifier : ui.byId("cursor").node().modifiers) {
            if (auto const* offset = std::get_if<ui::Offset>(&modifier))
                return { offset->x, offset->y };
        }
        return {};
    }
    // One tick is one step of the guide. A count makes a single advance of the clock: 31 ticks
    // move it 1.55 s.
    void tick(int count = 1) { executor_.advance(50ms * count); }

    std::shared_ptr<permissions::ScriptedSystemPermissions> system_
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::shared_ptr<permissions::RecordingPrivacySettingsOpener> opener_
        = std::make_shared<permissions::RecordingPrivacySettingsOpener>();
    std::unique_ptr<LumoraModel> model_ = loadedModel();
    // Borrows the model that model_ owns, hence the deleter that does nothing.
    std::shared_ptr<LumoraModel> shared_ { model_.get(), [](LumoraModel*) {} };
    std::shared_ptr<WindowFacts> window_ = std::make_shared<WindowFacts>();
};

TEST_F(Callout, TheButtonAsksInPlaceOnlyWhileThePermissionIsUndetermined)
{
    struct Row {
        char const* name;
        MacPermission permission;
        AuthorizationStatus status;
        char const* title;
        std::string hint;
    };
    auto const settingsHint = [](MacPermission p) { return calloutDetail(p, "en"); };
    // Asking in place needs a permission the system can ask for and a status that is still open.
    // Accessibility goes to the settings even when undetermined, and so do a denied or a
    // restricted microphone. A status with no name, 17 here, is handled as undetermined.
    for (auto const& row :
        {
            Row { "accessibility", MacPermission::accessibility, AuthorizationStatus::notDetermined, "Open Settings",
                settingsHint(MacPermission::accessibility) },
            Row { "microphone undetermined", MacPermission::microphone, AuthorizationStatus::notDetermined,
                "Allow microphone", "Asks for the “Microphone” permission without leaving Orvalin." },
            Row { "microphone in a status added later", MacPermission::microphone, static_cast<AuthorizationStatus>(17),
                "Allow microphone", "Asks for the “Microphone” permission without leaving Orvalin." },
            Row { "speech undetermined", MacPermission::speechRecognition, AuthorizationStatus::notDetermined,
                "Allow speech recognition", "Asks for the “Speech recognition” permission without leaving Orvalin." },
            Row { "microphone denied", MacPermission::microphone, AuthorizationStatus::denied, "Open Settings",
                settingsHint(MacPermission::microphone) },
            Row { "microphone restricted", MacPermission::microphone, AuthorizationStatus::restricted, "Open Settings",
                settingsHint(MacPermission::microphone) },
        }) {
        // Both statuses take the row's value, so the row need not say which one its permission
        // reads.
        system_->setMicrophoneStatus(row.status);
        system_->setSpeechRecognitionStatus(row.status);
        // The braces give the permission, the name of the blocked action, whether the chrome is
        // drawn and whether the guide is shown. Without an action name the message falls back to a
        // general one.
        auto graph = host({ row.permission, std::nullopt, true, false });
        ui::Inspector ui { *graph };
        auto const button = ui.byLabel(row.title);
        EXPECT_EQ(button.kind(), ui::NodeKind::button) << row.name;
        EXPECT_EQ(button.accessibility().hint, row.hint) << row.name;
        EXPECT_TRUE(ui.hasText(blockedMessage(row.permission, std::nullopt, "en"))) << row.name;
    }
}

TEST_F(Callout, PressingAsksTheSystemOrOpensThePane)
{
    auto graph = host({ MacPermission::microphone, std::string("Dictate"), true, false });
    ui::Inspector ui { *graph };
    EXPECT_TRUE(ui.hasText("Dictate: Orvalin needs the “Microphone” permission to hear your voice while you dictate."));
    ui.byLabel("Allow microphone").press();
    // The press leaves exactly one question open. Nothing is granted until the test answers it and
    // the executor has run what the answer queued.
    EXPECT_EQ(system_->pendingRequests(), 1u);
    system_->answerRequests(true);
    executor_.runUntilIdle();
    EXPECT_TRUE(*model_->onboarding().microphoneGranted);
    EXPECT_EQ(ui.byLabel("Open Settings").kind(), ui::NodeKind::button) << "granted: only the pane is left";
    // The button now opens the pane instead of asking again, so the opener records one request.
    // Only the part of it that names the pane is compared.
    ui.byLabel("Open Settings").press();
    ASSERT_EQ(opener_->requests().size(), 1u);
    EXPECT_NE(opener_->requests()[0].find("Privacy_Microphone"), std::string::npos);
}

// A refusal grants nothing, yet the button must follow it: asking again in place is no longer possible.
TEST_F(Callout, ARefusalInPlaceTurnsTheButtonToTheSettings)
{
    auto graph = host({ MacPermission::speechRecognition, std::nullopt, true, false });
    ui::Inspector ui { *graph };
    ui.byLabel("Allow speech recognition").press();
    // This draw matters: the callout has been shown with its question pending, so the new title
    // below has to come from the answer.
    ui.root(); // drawn while the question is open
    system_->answerRequests(false);
    executor_.runUntilIdle();
    EXPECT_FALSE(*model_->onboarding().speechGranted);
    EXPECT_EQ(ui.byLabel("Open Settings").accessibility().hint, calloutDetail(MacPermission::speechRecognition, "en"));
}

TEST_F(Callout, TheGuideLoopsWhileItAnimates)
{
    auto graph = host({ MacPermission::accessibility, std::nullopt, true, true });
    ui::Inspector ui { *graph };
    // The cursor starts 36 to the left of the switch.
    EXPECT_EQ(cursorOffset(ui).x, -36) << "it starts in pointing, nothing elapsed";
    EXPECT_TRUE(ui.hasText("Turn Orvalin on in the list."));
    // Pointing takes 22 ticks (1.1 s) and toggling 9 (0.45 s), so 31 ticks land exactly on the
    // start of done.
    tick(22 + 9);
    EXPECT_TRUE(ui.hasText("Done: Orvalin is on."));
    EXPECT_EQ(cursorOffset(ui), (ui::Point { 16, 12 }));
    // Done lasts 34 ticks (1.7 s). The whole loop is then 65 ticks, or 3.25 s, and the guide is
    // back at pointing.
    tick(34);
    EXPECT_TRUE(ui.hasText("Turn Orvalin on in the list."));
}

// Reduce motion or an inactive window: the still picture, and ticks change nothing; active again, the loop
// restarts at pointing with the next tick.
TEST_F(Callout, AStillGuideShowsTheSwitchOnAndIgnoresTicks)
{
    struct Row {
        char const* name;
        bool reduceMotion, inactive;
    };
    // Each fact is tried alone, so either one is enough to stop the guide.
    for (auto const& row : { Row { "reduce motion", true, false }, Row { "inactive window", false, true } }) {
        window_->reduceMotion = false;
        window_->inactive = false;
        auto graph = host({ MacPermission::microphone, std::nullopt, true, true });
        ui::Inspector ui { *graph };
        // 22 ticks of pointing and 2 of toggling: 0.1 s into the phase, before the click, so the
        // switch is still off and the sentence still asks for it.
        tick(24); // toggling
        EXPECT_TRUE(ui.hasText("Turn Orvalin on in the list.")) << row.name;
        window_->reduceMotion = row.reduceMotion;
        window_->inactive = row.inactive;
        // The picture changes with no tick in between: the still state comes from the environment,
        // not from the clock.
        EXPECT_TRUE(ui.hasText("Done: Orvalin is on.")) << row.name;
        EXPECT_EQ(cursorOffset(ui), (ui::Point { 16, 12 })) << row.name;
        tick(100);
        EXPECT_TRUE(ui.hasText("Done: Orvalin is on.")) << row.name;
        EXPECT_EQ(cursorOffset(ui), (ui::Point { 16, 12 })) << row.name;

        window_->reduceMotion = false;
        window_->inactive = false;
        ui.root(); // the host renders the change before the next tick
        tick();
        EXPECT_TRUE(ui.hasText("Turn Orvalin on in the list.")) << row.name;
        // The cursor covers 52, from -36 to 16, in 1.1 s at an even pace. After one tick it stands
        // at about -33.64, which shows that the guide started over instead of going on from where
        // it was stopped.
        EXPECT_NEAR(cursorOffset(ui).x, 16 - 52 * (1 - 0.05 / 1.1), 1e-6) << row.name << ": pointing, 0.05 s in";
    }
}

// Between two changes of the picture a tick renders nothing; while the cursor travels, a tick sends the cursor's
// element alone.
TEST_F(Callout, ATickDrawsOnlyWhatItsMomentChanges)
{
    auto graph = host({ MacPermission::microphone, std::nullopt, true, true });
    ui::HtmlPatcher patcher;
    // Lays out the graph and returns what the patcher would send. The patcher is kept between
    // calls, so each patch holds only the differences from the one before.
    auto const send = [&] {
        graph->update({ 520, 400 });
        return patcher.update(graph->root());
    };
    send();
    tick(22 + 9); // done
    send();
    // Counted after the send, so any render from here on is caused by the ticks.
    auto const renders = graph->renderCount();
    // Done has 34 ticks and 33 of them pass here, one short of the change to pointing. Sentence,
    // switch and cursor all stay the same in between.
    tick(33); // the rest of done
    EXPECT_FALSE(graph->needsRender());
    EXPECT_EQ(graph->renderCount(), renders);
    // The first tick ends done and the second moves the cursor. The send that follows absorbs the
    // new sentence and switch, so the next patch can hold the cursor's move alone.
    tick(2); // pointing, 0.05 s in
    send();
    tick();
    auto const travelled = send();
    // With no target at all the loop below would pass without checking anything.
    ASSERT_FALSE(travelled.targets.empty());
    for (auto const& target : travelled.targets) {
        auto const* node = graph->find(target);
        ASSERT_TRUE(node) << target;
        EXPECT_EQ(node->id, "cursor") << target;
    }
}

TEST_F(Callout, ACalloutShownStillStartsFromTheStillPicture)
{
    // Set before the callout is hosted, so its very first picture is already the still one.
    window_->reduceMotion = true;
    auto graph = host({ MacPermission::microphone, std::nullopt, true, true });
    ui::Inspector ui { *graph };
    EXPECT_TRUE(ui.hasText("Done: Orvalin is on."));
}

TEST_F(Callout, WithoutChromeNothingFramesTheContent)
{
    struct Row {
        bool chrome;
        double inset;
    };
    // With chrome the label starts 16 in from the root's left edge, without it right at the edge.
    // The frame is taken relative to the root, wherever the root itself lies.
    for (auto const& row : { Row { true, 16 }, Row { false, 0 } }) {
        auto graph = host({ MacPermission::accessibility, std::nullopt, row.chrome, false });
        ui::Inspector ui { *graph };
        auto const root = ui.root().frame;
        auto const label = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::label; });
        // Without a label there is no frame to read, so the test has to stop here.
        ASSERT_TRUE(label);
        EXPECT_EQ(label->frame().x - root.x, row.inset) << row.chrome;
    }
}

TEST_F(Callout, InANarrowColumnTheButtonGoesBelowTheSentence)
{
    struct Row {
        double width;
        bool below;
    };
    // The button counts as below when its top is at or under the bottom of the label. At 900 there
    // is room for both side by side, at 240 there is not.
    for (auto const& row : { Row { 900, false }, Row { 240, true } }) {
        auto graph = host({ MacPermission::microphone, std::nullopt, true, false });
        ui::Inspector ui { *graph, { row.width, 600 } };
        auto const label = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::label; });
        ASSERT_TRUE(label);
        auto const button = ui.byLabel("Allow microphone").frame();
        EXPECT_EQ(button.y >= label->frame().y + label->frame().height, row.below) << row.width;
    }
}

} // namespace
} // namespace lumora
