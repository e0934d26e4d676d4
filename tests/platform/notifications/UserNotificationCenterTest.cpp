/*
 * Drives a notification centre both by direct calls and by pressing, by their visible text, the
 * controls of the page drawn from its state. The fixture shares a clock moved by hand and a main
 * executor, so a test can look at the state before and after runUntilIdle and tell what happens at
 * once from what is queued. Authorization comes first in each flow: a pressed button, a scripted
 * answer or a status set directly decides whether an added notification is kept. Later tests
 * attach a recording delegate and follow a request from add, through its presentation, to the
 * response a click produces.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/notifications/UserNotificationsView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::notifications {
namespace {

// Members are declared in the order they depend on each other: the clock feeds the executor, the
// executor the centre, the centre the view graph and the graph the inspector. Destruction runs the
// other way, so moving a member would let one refer to something not yet built or already gone.
struct UserNotificationCenterTest : ::testing::Test {
    ManualClock clock { Date { std::chrono::seconds { 1'750'000'000 } } };
    MainExecutor main { clock };
    UserNotificationCenter center { main };
    ui::ViewGraph graph { UserNotificationsView { &center } };
    ui::Inspector page { graph };
    // One entry per completion called, in order, so its size checks that none is lost or called
    // twice.
    std::vector<bool> answers;

    // The completion holds only the fixture's address. Each call makes a separate one, and they
    // all write to the same vector.
    UserNotificationCenter::AuthorizationCompletion recordAnswer()
    {
        return [this](bool granted) { answers.push_back(granted); };
    }
};

TEST_F(UserNotificationCenterTest, ThePersonAnswersOnceOnThePage)
{
    AuthorizationOptions const alertAndSound { true, true };
    center.requestAuthorization(alertAndSound, recordAnswer());
    // A second request while the question is still open: the single press below must answer both,
    // hence two entries in the expected vector.
    center.requestAuthorization(alertAndSound, recordAnswer());
    // Running the executor dry first shows that the missing answers wait for the button and not
    // merely for a turn of the executor.
    main.runUntilIdle();
    EXPECT_TRUE(answers.empty()) << "the question waits for the person";
    // The dereference opens the holder, not the question: what comes out can still be empty, as
    // has_value() below shows.
    EXPECT_EQ(*center.pendingQuestion, alertAndSound);
    EXPECT_TRUE(page.hasText("Orvalin souhaite vous envoyer des notifications."));

    page.byText("Autoriser").press();
    EXPECT_TRUE(answers.empty()) << "answers arrive later, as the system's do";
    main.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool> { true, true }));
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::authorized);
    EXPECT_FALSE(page.hasText("Orvalin souhaite vous envoyer des notifications."));

    center.requestAuthorization(alertAndSound, recordAnswer());
    EXPECT_FALSE(center.pendingQuestion->has_value()) << "the choice is kept";
    main.runUntilIdle();
    EXPECT_EQ(answers.back(), true);
}

TEST_F(UserNotificationCenterTest, ARefusalIsKeptAndDropsEveryNotification)
{
    center.requestAuthorization({ true, true }, recordAnswer());
    // Pressed without running the executor: the question must be on the page as soon as the
    // request returns.
    page.byText("Refuser").press();
    main.runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool> { false });
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::denied);

    // An add made on the main thread shows in the list before it returns, as later tests rely on,
    // so the list can be checked here without runUntilIdle.
    center.add({ "n-1", { "Titre", "Corps", "teamDigest", true } });
    EXPECT_TRUE(center.delivered->empty());
    EXPECT_TRUE(page.hasText("Aucune notification."));

    // An answer that matches no open question must not overturn the refusal already kept.
    center.answerAuthorization(true);
    EXPECT_EQ(center.authorizationStatus(), AuthorizationStatus::denied) << "no question was pending";
}

TEST_F(UserNotificationCenterTest, AScriptedAnswerNeedsNobody)
{
    // Set before the request, which then finds its answer ready and leaves no question open. The
    // completion is still looked for after runUntilIdle, as with a pressed button.
    center.setAutomaticAnswer(false);
    center.requestAuthorization({ true, false }, recordAnswer());
    EXPECT_FALSE(center.pendingQuestion->has_value());
    main.runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool> { false });
}

TEST_F(UserNotificationCenterTest, PostedNotificationsAreShownNewestFirstAndLoggedWithoutTheirText)
{
    auto const sink = std::make_shared<CapturingLogSink>();
    ScopedLogSink const scope(sink);
    center.setAutomaticAnswer(true);
    // The executor is not run before posting: the scripted answer must change the status during
    // the request itself, or the notifications below would be dropped.
    center.requestAuthorization({ true, true }, recordAnswer());

    // The prefix and category are fixed here, and the returned function takes only title and body.
    // Each post completes the prefix with 36 more characters: 12 + 36 gives an identifier of 48.
    // Sound is on without being asked for.
    auto const postDigest = center.poster("team-digest-", "teamDigest");
    postDigest(
        "Usage de l’équipe · 7 jours", "12 dictées · 340 mots dictés depuis cet appareil · ana@exemple.fr en tête");
    // Separates the two dates, so the digest must carry the time it was posted and not the time it
    // is read, five seconds later.
    clock.advance(std::chrono::seconds { 5 });
    center.add({ "echec-1", { "Dictée interrompue", "texte privé", "dictationFailure", false } });

    auto const& delivered = *center.delivered;
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].request.identifier, "echec-1");
    // A reference into the centre's own list, so it is read before the add further down changes
    // that list.
    auto const& digest = delivered[1];
    EXPECT_TRUE(digest.request.identifier.starts_with("team-digest-"));
    EXPECT_EQ(digest.request.identifier.size(), std::string("team-digest-").size() + 36);
    EXPECT_EQ(digest.request.content.categoryIdentifier, "teamDigest");
    EXPECT_TRUE(digest.request.content.sound);
    EXPECT_EQ(digest.date, Date { std::chrono::seconds { 1'750'000'000 } });
    EXPECT_TRUE(page.hasText("Usage de l’équipe · 7 jours"));
    EXPECT_TRUE(page.hasText("texte privé"));

    // Both strings do reach the centre as notification bodies, so finding them in a message would
    // mean that the log repeats content.
    for (auto const& message : sink->messages()) {
        EXPECT_EQ(message.find("ana@exemple.fr"), std::string::npos) << message;
        EXPECT_EQ(message.find("texte privé"), std::string::npos) << message;
    }
    // Logging the identifier is expected. It also shows that the loop above had messages to look
    // through.
    EXPECT_NE(sink->messages().back().find("echec-1"), std::string::npos);

    // The same identifier replaces the notification shown.
    center.add({ "echec-1", { "Dictée interrompue", "autre", "dictationFailure", false } });
    // Three adds but two identifiers: the digest and echec-1.
    EXPECT_EQ(center.delivered->size(), 2u);
    center.removeAllDeliveredNotifications();
    EXPECT_TRUE(page.hasText("Aucune notification."));
}

// Records what the centre asks of its delegate; presentation options are given back as set.
struct RecordingDelegate final : UserNotificationCenterDelegate {
    PresentationOptions options;
    std::vector<std::string> presented;
    std::vector<NotificationResponse> responses;
    int completions = 0;

    void willPresent(NotificationRequest const& request, std::function<void(PresentationOptions)> completion) override
    {
        presented.push_back(request.identifier);
        // Completing inside the call lets a test read the chosen presentation as soon as add
        // returns.
        completion(options);
    }
    void didReceive(NotificationResponse const& response, std::function<void()> completion) override
    {
        responses.push_back(response);
        completion();
        // Counted after the completion has returned, so one that throws is not counted.
        ++completions;
    }
};

// The category matches the one a test registers to get buttons, and the userInfo entry is followed
// through delivery and response to show that it arrives unchanged.
NotificationContent recoveryContent()
{
    NotificationContent content { "Votre texte est sauvegardé", "Corps", "RECOVERY", true };
    content.userInfo["transcript_id"] = "0A1B";
    return content;
}

TEST_F(UserNotificationCenterTest, SettingsAreAnsweredLaterOnAnotherThreadWithTheStatusOfTheRequest)
{
    for (auto const status : { AuthorizationStatus::provisional, AuthorizationStatus::ephemeral,
             AuthorizationStatus::denied, AuthorizationStatus::authorized }) {
        center.setAuthorizationStatus(status);
        std::promise<std::pair<NotificationSettings, std::thread::id>> answered;
        center.getNotificationSettings([&answered](NotificationSettings settings) {
            answered.set_value({ settings, std::this_thread::get_id() });
        });
        // Changed right after the request. An answer that read the status late would report
        // notDetermined, which is none of the four values tried.
        center.setAuthorizationStatus(AuthorizationStatus::notDetermined);
        // Blocks the main thread without running its executor, so the answer cannot depend on it.
        // It also keeps the promise alive until the callback has used it.
        auto const [settings, thread] = answered.get_future().get();
        EXPECT_EQ(settings.authorizationStatus, status);
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST_F(UserNotificationCenterTest, AnAddFromTheSettingsThreadIsDeliveredOnTheMainThread)
{
    center.setAuthorizationStatus(AuthorizationStatus::authorized);
    std::promise<void> added;
    center.getNotificationSettings([&](NotificationSettings) {
        center.add({ "from-settings", recoveryContent() });
        // Set after add has returned, so once the wait below ends the notification is already
        // queued and only the executor's turn is missing.
        added.set_value();
    });
    added.get_future().wait();
    EXPECT_TRUE(center.delivered->empty()) << "delivered at a later turn of the main executor";
    main.runUntilIdle();
    ASSERT_EQ(center.delivered->size(), 1u);
    EXPECT_EQ(center.delivered->front().request.content.userInfo["transcript_id"], "0A1B");
}

TEST_F(UserNotificationCenterTest, TheDelegateChoosesThePresentationAndGetsEveryClick)
{
    center.setAuthorizationStatus(AuthorizationStatus::authorized);
    center.setNotificationCategories(
        { { "RECOVERY", { { "OPEN", "Récupérer le texte", true }, { "START", "Nouvelle dictée", true } } } });
    // Added with no delegate and an empty category: it keeps the default presentation and gets no
    // buttons.
    center.add({ "before-delegate", { "Sans délégué", "", "", true } });
    EXPECT_EQ(center.delivered->front().presentation, PresentationOptions {});

    auto const delegate = std::make_shared<RecordingDelegate>();
    delegate->options = { true, true };
    center.setDelegate(delegate);
    center.add({ "with-buttons", recoveryContent() });
    // A single entry: the notification added before the delegate was set is not offered to it
    // afterwards.
    EXPECT_EQ(delegate->presented, std::vector<std::string> { "with-buttons" });
    EXPECT_EQ(center.delivered->front().presentation, (PresentationOptions { true, true }));

    // The button is found by its title, but the response must carry the identifier registered with
    // it, OPEN.
    page.byText("Récupérer le texte").press();
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0].actionIdentifier, "OPEN");
    EXPECT_EQ(delegate->responses[0].request.content.userInfo["transcript_id"], "0A1B");
    EXPECT_FALSE(page.hasText("Récupérer le texte")) << "an answered notification leaves the list";
    EXPECT_FALSE(page.hasText("Nouvelle dictée")) << "a notification without category has no buttons";

    // Pressing the notification's title instead of a button gives the default action.
    page.byText("Sans délégué").press();
    ASSERT_EQ(delegate->responses.size(), 2u);
    EXPECT_EQ(delegate->responses[1].actionIdentifier, defaultActionIdentifier);
    EXPECT_EQ(delegate->completions, 2);

    // No notification has this identifier, so the delegate must hear nothing and the count stays
    // at two.
    center.respond("unknown", defaultActionIdentifier);
    EXPECT_EQ(delegate->responses.size(), 2u);
}

} // namespace
} // namespace lumora::notifications
