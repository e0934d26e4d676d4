/*
 * Puts the model into one blocking state at a time, hosts the callout, and checks which view
 * appears and what its buttons do to the model. An Inspector stays usable after the model changes:
 * several tests set a new state and read the same graph again, without hosting a second one. Most
 * host the callout directly, while the height test goes through the whole workspace. The last test
 * hosts the callout twice, because it is about what happens when the callout appears again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/ui/Views.hpp"
#include "ui/home/HomeViewFixture.hpp"
#include "ui/pages/home/HomeBlockingCallout.hpp"
#include "ui/pages/home/HomeWorkspace.hpp"
#include "ui/shell/Section.hpp"

// The callout under the home card: one view per blocker, each with the action that removes it.

namespace lumora::test {
namespace {

class HomeCallouts : public HomeViewFixture {
protected:
    // Answers with a bool, so that a test can also state that a view is absent.
    static bool has(ui::Inspector& ui, std::string const& id)
    {
        return ui.exists([&](ui::Node const& n) { return n.id == id; });
    }
    void pending(CommandScope scope)
    {
        SelectionCommandPreview preview;
        preview.original = "bonjour <b>tout</b> le monde";
        // Five lines, one more than the limit of four that the test checks on this text.
        preview.result = "Bonjour à tous.\nLigne 2\nLigne 3\nLigne 4\nLigne 5";
        preview.scope = scope;
        // Taken from the executor's clock and not from the system's, so the preview's five minutes
        // run on the clock that the test controls.
        preview.expiresAt = executor_.clock().now() + std::chrono::minutes(5);
        model->insertion().selectionCommandPreview = preview;
    }
};

TEST_F(HomeCallouts, APreviewOffersReplaceByScopeAndCancel)
{
    struct Row {
        CommandScope scope;
        char const* title;
    };
    for (auto const& row : { Row { CommandScope::selection, "Replace the selection" },
             Row { CommandScope::dictation, "Replace the dictated text" },
             Row { CommandScope::field, "Replace the field" } }) {
        pending(row.scope);
        auto graph = host(HomeBlockingCallout {});
        ui::Inspector ui(*graph, windowSize);
        EXPECT_EQ(ui.byId("home-preview-replace").text(), row.title) << row.title;
    }
    auto graph = host(HomeBlockingCallout {});
    ui::Inspector ui(*graph, windowSize);
    EXPECT_TRUE(ui.hasText("bonjour <b>tout</b> le monde")) << "markup shows as text";
    auto const after = ui.first(
        [](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText().starts_with("Bonjour à"); });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->node().style.lineLimit, 4);
    // Cancelling empties the preview in the model. With no other blocker set, the same graph then
    // shows the callout's empty form.
    ui.byId("home-preview-cancel").press();
    EXPECT_FALSE(model->insertion().selectionCommandPreview->has_value());
    EXPECT_TRUE(has(ui, "home-callout-none"));
}

TEST_F(HomeCallouts, ThePermissionGuideNeedsAWorkspaceOf620Points)
{
    // The system's answer and the model's flag are both set to refused, so that they agree if the
    // permission is looked up again when the page appears.
    permissions->setMicrophoneStatus(permissions::AuthorizationStatus::denied);
    model->onboarding().microphoneGranted = false;
    // The limit is inclusive: at 619 points the callout appears without its guide, and at 620 with
    // it.
    for (auto const& [height, guide] : { std::pair { 619.0, false }, { 620.0, true } }) {
        size(1000, height);
        auto graph = host(HomeWorkspace {}); // the card hands the callout its measured height
        ui::Inspector ui(*graph, windowSize);
        EXPECT_TRUE(has(ui, "home-callout-microphone")) << height;
        EXPECT_EQ(has(ui, "guide"), guide) << height;
    }
}

TEST_F(HomeCallouts, TheEngineCalloutInstallsOrOpensTheSettings)
{
    // No engine on the machine, and the cloud is the only one allowed but has no consent, so
    // dictation has no route. The install button stays in view while installing, disabled and with
    // another title.
    model->engines().localParakeetAvailable = false;
    model->engines().asrProviderPreference = ASRProviderPreference::cloudOnly;
    model->engines().cloudTranscriptionConsent = false;
    model->engines().isInstallingParakeet = true;
    auto graph = host(HomeBlockingCallout {});
    ui::Inspector ui(*graph, windowSize);
    auto const install = ui.byId("home-engine-install");
    EXPECT_EQ(install.text(), en("home.engineSetup.installing"));
    EXPECT_FALSE(install.enabled());
    EXPECT_EQ(install.accessibility().hint, en("home.engineSetup.installHint"));

    model->engines().isInstallingParakeet = false;
    model->engines().localParakeetAvailable = true; // installed, yet only the cloud is allowed: no route
    EXPECT_FALSE(has(ui, "home-engine-install"));
    ui.byId("home-engine-settings").press();
    EXPECT_EQ(*model->selectedSection, Section::settings);
    // The section alone would not show a repeated request, so the counter is checked too: one
    // press makes one request.
    EXPECT_EQ(*model->settingsOpenRequests, 1);
}

TEST_F(HomeCallouts, ALongFailureStacksItsRetryBelowTheMessage)
{
    model->dictation().dictationStatus = DictationStatus::failed("Court.");
    size(520, 700);
    windowSize = { 520, 700 };
    auto graph = host(ui::View(HomeBlockingCallout {}).frame(400, std::nullopt));
    ui::Inspector ui(*graph, windowSize);
    // The height is copied as a number while the message is short and the button stands beside it.
    // The lookup after the change reads the new layout, which is compared with this value.
    auto const sideBySide = ui.byId("home-failure-retry").frame().y;
    model->dictation().dictationStatus = DictationStatus::failed(
        std::string("Le micro s’est arrêté pendant la dictée <script>x</script>, ") + std::string(300, 'm'));
    EXPECT_TRUE(ui.hasText(
        std::string("Le micro s’est arrêté pendant la dictée <script>x</script>, ") + std::string(300, 'm')));
    EXPECT_GT(ui.byId("home-failure-retry").frame().y, sideBySide + 20) << "the button moved below the message";
    EXPECT_EQ(ui.byId("home-failure-retry").accessibility().hint, en("home.failure.retryHint"));
}

TEST_F(HomeCallouts, FreeStandingCardsDrawTheirOwnChrome)
{
    model->dictation().dictationStatus = DictationStatus::failed("Échec");
    for (bool embedded : { true, false }) {
        auto graph = host(HomeBlockingCallout { embedded });
        ui::Inspector ui(*graph, windowSize);
        auto const card = ui.byId("home-callout-failed").frame();
        auto const message = ui.byId("home-failure-message").frame();
        auto const retry = ui.byId("home-failure-retry").frame();
        // Offsets are measured from the card's own corner, so the card's place in the window does
        // not matter. An embedded card adds no padding, and a free-standing one adds 16 points at
        // the left and at the top.
        EXPECT_DOUBLE_EQ(message.x - card.x, embedded ? 0 : 16) << embedded;
        // The message is centred on the taller button beside it: the line's top is the button's.
        EXPECT_DOUBLE_EQ(std::min(message.y, retry.y) - card.y, embedded ? 0 : 16) << embedded;
    }
}

TEST_F(HomeCallouts, AGrantMadeMeanwhileIsSeenWhenTheCalloutComesBack)
{
    model->onboarding().accessibilityGranted = false;
    model->insertion().liveInsertionEnabled = false;
    trusted = false;
    auto graph = host(HomeBlockingCallout {});
    ui::Inspector ui(*graph, windowSize);
    executor_.runUntilIdle();
    EXPECT_TRUE(has(ui, "home-callout-accessibility"));
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled);

    trusted = true; // granted in System Settings while the home page was away
    auto back = host(HomeBlockingCallout {});
    ui::Inspector again(*back, windowSize);
    // Reading the root builds the second callout. This has to come before runUntilIdle(), which
    // can then run the work that its appearance has queued.
    again.root();
    executor_.runUntilIdle();
    EXPECT_TRUE(*model->onboarding().accessibilityGranted);
    EXPECT_TRUE(*model->insertion().liveInsertionEnabled);
    EXPECT_TRUE(has(again, "home-callout-none"));
    auto const events = model->usageStore.loadEvents();
    // The first graph is still alive here, so two callouts exist over one model. The count of 2
    // would rise if the same grant were recorded twice.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                  [](auto const& e) { return e.kind == LocalUsageEvent::Kind::permissionsGranted; }),
        2)
        << "microphone and Accessibility, once each";
}

} // namespace
} // namespace lumora::test
