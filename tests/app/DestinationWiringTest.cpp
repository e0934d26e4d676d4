/*
 * Sends dictations to the mail and calendar destinations of a composed application and looks at
 * what reaches its workspace and event store. deliver() waits for the delivery to finish, so the
 * outcome can be read straight afterwards from those two, from operationMessage and from the
 * library's history. The model and the application have separate lifetimes, and the last test ends
 * the application first to see how the model answers without it.
 */
#include <gtest/gtest.h>

#include "app/ApplicationTestParts.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/calendar/ScriptedEventStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SyncWait.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

// The whole application without its page, so the destinations reach the desktop and calendar it composes.
class ApplicationDestinations : public testing::Test, protected test::ApplicationTestParts {
protected:
    ApplicationDestinations()
    {
        // The messages are compared in French. The override is shared by the whole process, so the
        // destructor has to clear it or later tests would inherit the language.
        LanguageOverrideBox::shared().setStored("fr");
        model = OrvalinRootScene::buildModel(
            { defaults, main, [] { return false; }, AudioPlatform::standard(), &pasteboard, nullptr },
            applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::none);
    }

    ~ApplicationDestinations() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    void deliver(std::string const& text, DictationDestination destination)
    {
        // The history entry is made from the dictation's transcript, as at the end of a dictation.
        model->dictation().transcript = text;
        // Runs the main executor until the delivery is done, so callers need not drain it.
        syncWait(main, model->dictation().deliverDictation(text, destination));
    }

    // The application is declared after the model and so goes first, the same order that the last
    // test brings about by hand.
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinApp> app;
};

TEST_F(ApplicationDestinations, AMailDraftOpensThroughTheDesktopAndARefusalIsTold)
{
    deliver("Bonjour", DictationDestination::email);
    // A reference to the workspace's own list, so the second delivery shows up in it without
    // another call.
    auto const& opened = app->workspace().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (appkit::SimulatedWorkspace::OpenedURL { "mailto:?body=Bonjour", true }));
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Brouillon ouvert dans votre client mail."));

    // A refused link is still recorded, with accepted set to false, which is why the list grows to
    // two.
    app->workspace().setOpenURLSucceeds(false);
    deliver("Encore", DictationDestination::email);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_FALSE(opened[1].accepted);
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Le client mail n’a pas pu être ouvert."));
    // The failure is kept with the newest history entry as well as shown, so it can still be read
    // once the message has been replaced.
    EXPECT_EQ(model->library().history->front().failureMessage, *model->operationMessage);
}

TEST_F(ApplicationDestinations, ACalendarEventLandsInTheApplicationsCalendar)
{
    // Access is granted beforehand so that the delivery goes straight to creating the event.
    app->calendarStore().setAuthorizationStatus(calendar::AuthorizationStatus::fullAccess);
    deliver("Réunion équipe\nBudget", DictationDestination::calendar);
    ASSERT_EQ(app->calendarStore().createdEvents().size(), 1u);
    // The first line of the dictation becomes the title; "Budget", on the second line, is not part
    // of it.
    EXPECT_EQ(app->calendarStore().createdEvents()[0].title, "Réunion équipe");
}

TEST_F(ApplicationDestinations, AModelThatOutlivesTheApplicationNoLongerReachesItsDesktop)
{
    // The test's own shared pointer keeps the model alive here. Mail must then report the same
    // failure as a refused link, and the calendar must say it is unavailable.
    app.reset();
    deliver("Bonjour", DictationDestination::email);
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Le client mail n’a pas pu être ouvert."));
    EXPECT_FALSE(model->dictation().isAvailable(DictationDestination::calendar));
}

} // namespace
} // namespace lumora
