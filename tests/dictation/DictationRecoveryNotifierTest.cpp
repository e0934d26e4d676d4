/*
 * Checks the notifications about failed or kept dictations, warnings and team digests, and the way
 * a click on one leads back to the model. A failure is posted only if its category's switch, the
 * application bundle and the authorisation allow it; the centre then adds the notification and the
 * main executor delivers it. A response travels the other way: the notifier reads the action and
 * the entry, reports completion at once and calls the action handler in a later turn of the main
 * actor. Tests therefore call settle() after such a post, and run the executor after a response,
 * before they look at the results.
 */
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/notifications/UserNotificationsView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

using notifications::AuthorizationStatus;
using notifications::NotificationResponse;
using notifications::NotificationSettings;
using Action = DictationRecoveryNotifier::Action;

// One switch for both dictation categories, failure and crash recovery. It counts only where a
// category has no stored key of its own.
constexpr char const* olderSwitchKey = "orvalin.dictation-notifications.enabled";

// The order of the members matters: the executor uses the clock, the centre uses the executor, and
// the notifier uses them all. Each must be built after what it refers to and destroyed before it.
class RecoveryNotifications : public testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    notifications::UserNotificationCenter center { main };
    // The last argument says that the notifier runs from the application bundle; with false it
    // posts nothing and registers no buttons.
    std::shared_ptr<DictationRecoveryNotifier> notifier
        = DictationRecoveryNotifier::create({ center, defaults, main, true });
    std::vector<std::pair<Action, std::optional<UUID>>> handled;

    void SetUp() override
    {
        // Authorisation is granted here but no category is switched on. A test of failures has to
        // call switchOn() as well, or nothing is delivered.
        center.setAuthorizationStatus(AuthorizationStatus::authorized);
        notifier->actionHandler = [this](Action action, std::optional<UUID> id) { handled.emplace_back(action, id); };
    }

    void switchOn(NotificationCategory category) { defaults.set(enabledKey(category), true); }

    // The centre answers settings requests in order on one thread: once a later request is answered, every post
    // made before it has added its notification, which the main executor then delivers.
    void settle()
    {
        std::promise<void> answered;
        center.getNotificationSettings([&answered](NotificationSettings) { answered.set_value(); });
        answered.get_future().wait();
        main.runUntilIdle();
    }

    std::vector<notifications::DeliveredNotification> const& delivered() { return *center.delivered; }
};

// expected must list every category, since the test reads it with at(), which throws for a missing
// key.
struct SwitchRow {
    std::string name;
    std::map<std::string, bool> stored;
    bool fromApplicationBundle;
    std::map<NotificationCategory, bool> expected;
};

class CategorySwitches : public RecoveryNotifications, public testing::WithParamInterface<SwitchRow> { };

TEST_P(CategorySwitches, DecideWhatMayBePosted)
{
    for (auto const& [key, value] : GetParam().stored) {
        defaults.set(key, value);
    }
    // A notifier of its own, because the bundle flag is fixed at creation and the fixture's
    // notifier has it set to true.
    auto const gated = DictationRecoveryNotifier::create({ center, defaults, main, GetParam().fromApplicationBundle });
    for (auto const category : allNotificationCategories()) {
        EXPECT_EQ(gated->canPost(category), GetParam().expected.at(category)) << rawValue(category);
    }
}

using NC = NotificationCategory;
// In the third row, dictationFailure is off because its own false beats the older true,
// crashRecovery has no key of its own and takes the older true, and teamDigest is on through its
// own key alone. The last row shows that the bundle flag overrides a switch that is on.
INSTANTIATE_TEST_SUITE_P(Switches, CategorySwitches,
    testing::Values(
        SwitchRow { "nothingStoredIsAllOff", {}, true,
            { { NC::dictationFailure, false }, { NC::crashRecovery, false }, { NC::dictionaryLearning, false },
                { NC::syncFinished, false }, { NC::teamDigest, false } } },
        SwitchRow { "olderSwitchCoversTheDictationOnes", { { olderSwitchKey, true } }, true,
            { { NC::dictationFailure, true }, { NC::crashRecovery, true }, { NC::dictionaryLearning, false },
                { NC::syncFinished, false }, { NC::teamDigest, false } } },
        SwitchRow { "ownKeyWinsOverOlderSwitch",
            { { olderSwitchKey, true }, { "orvalin.notifications.dictationFailure.enabled", false },
                { "orvalin.notifications.teamDigest.enabled", true } },
            true,
            { { NC::dictationFailure, false }, { NC::crashRecovery, true }, { NC::dictionaryLearning, false },
                { NC::syncFinished, false }, { NC::teamDigest, true } } },
        SwitchRow { "outsideTheApplicationNothingPosts", { { olderSwitchKey, true } }, false,
            { { NC::dictationFailure, false }, { NC::crashRecovery, false }, { NC::dictionaryLearning, false },
                { NC::syncFinished, false }, { NC::teamDigest, false } } }),
    [](testing::TestParamInfo<SwitchRow> const& info) { return info.param.name; });

TEST_F(RecoveryNotifications, FailuresAreNewNotificationsWithTheMessageAndTheEntry)
{
    switchOn(NotificationCategory::dictationFailure);
    auto const entry = UUID::random();
    notifier->postDictationFailure("Le micro a été débranché.", entry, false);
    notifier->postDictationFailure("Le micro a été débranché.", std::nullopt, false);
    settle();

    ASSERT_EQ(delivered().size(), 2u);
    // The centre lists the newest notification first, so index 0 is the second post, the one
    // without an entry.
    auto const& withoutEntry = delivered()[0].request;
    auto const& withEntry = delivered()[1].request;
    // The message is the same in both posts, so the identifier cannot depend on it; two failures
    // stay two notifications.
    EXPECT_NE(withEntry.identifier, withoutEntry.identifier);
    EXPECT_TRUE(withEntry.identifier.starts_with("dictation-failure-"));
    EXPECT_EQ(withEntry.content.title, "La dictée a été interrompue");
    // The given message followed by a fixed sentence.
    EXPECT_EQ(withEntry.content.body, "Le micro a été débranché. Vous pouvez démarrer une nouvelle dictée.");
    EXPECT_EQ(withEntry.content.categoryIdentifier, "DICTATION_RECOVERY");
    EXPECT_TRUE(withEntry.content.sound);
    EXPECT_EQ(withEntry.content.userInfo, (nlohmann::json { { "transcript_id", entry.uuidString() } }));
    // Without an entry the key is absent, not null, and the response to such a notification then
    // carries no entry.
    EXPECT_FALSE(withoutEntry.content.userInfo.contains("transcript_id"));
}

TEST_F(RecoveryNotifications, KeptTextFollowsTheCrashRecoverySwitch)
{
    switchOn(NotificationCategory::dictationFailure);
    // The last argument says that the recognised text was kept. That moves the post to the crash
    // recovery category, so the failure switch turned on above does not let it through.
    notifier->postDictationFailure("Erreur", UUID::random(), true);
    settle();
    EXPECT_TRUE(delivered().empty());

    switchOn(NotificationCategory::crashRecovery);
    notifier->postDictationFailure("Erreur", UUID::random(), true);
    settle();
    ASSERT_EQ(delivered().size(), 1u);
    // Kept text has its own title and body, and the error message "Erreur" appears in neither.
    EXPECT_EQ(delivered()[0].request.content.title, "Votre texte est sauvegardé");
    EXPECT_EQ(delivered()[0].request.content.body,
        "Orvalin a conservé le texte reconnu. Ouvrez-le pour le copier ou le réutiliser.");
}

TEST_F(RecoveryNotifications, OnlyAPersonsYesLetsFailuresAndDigestsThrough)
{
    switchOn(NotificationCategory::dictationFailure);
    for (auto const status : { AuthorizationStatus::notDetermined, AuthorizationStatus::denied,
             AuthorizationStatus::provisional, AuthorizationStatus::ephemeral }) {
        center.setAuthorizationStatus(status);
        notifier->postDictationFailure("Erreur", std::nullopt, false);
        notifier->postTeamDigest("Usage de l’équipe · 7 jours", "12 dictées");
        // Has to finish before the status changes: the notifier learns the status from the
        // centre's asynchronous answer, and with an earlier change it would see the authorised
        // status and post.
        settle();
        // The centre itself would show a notification under these statuses: the notifier must not ask it to.
        center.setAuthorizationStatus(AuthorizationStatus::authorized);
        main.runUntilIdle();
        EXPECT_TRUE(delivered().empty()) << static_cast<int>(status);
    }
}

TEST_F(RecoveryNotifications, WarningsFollowTheSettingsTheyAreGiven)
{
    // The warnings go by the settings passed in, not by the centre's own status, which is
    // authorized throughout this test. They have no settings request to wait for, so their
    // notifications can be read without settle().
    notifier->postTimeLimitWarning({ AuthorizationStatus::provisional }, center);
    notifier->postWeakSignalWarning({ AuthorizationStatus::denied }, center);
    EXPECT_TRUE(delivered().empty());

    notifier->postTimeLimitWarning({ AuthorizationStatus::authorized }, center);
    notifier->postWeakSignalWarning({ AuthorizationStatus::authorized }, center);
    ASSERT_EQ(delivered().size(), 2u);
    // Newest first again: the weak signal warning was posted last.
    auto const& weak = delivered()[0].request;
    auto const& limit = delivered()[1].request;
    EXPECT_TRUE(limit.identifier.starts_with("dictation-time-limit-"));
    EXPECT_EQ(limit.content.title, "Une minute restante");
    EXPECT_EQ(limit.content.body, "La dictée s’arrêtera automatiquement à 20 minutes et conservera le texte reconnu.");
    EXPECT_TRUE(weak.identifier.starts_with("dictation-weak-signal-"));
    EXPECT_EQ(weak.content.title, "Micro très faible");
    for (auto const& request : { weak, limit }) {
        // Without a category the warnings get no recovery buttons, and without user info a click
        // on them names no entry.
        EXPECT_TRUE(request.content.categoryIdentifier.empty());
        EXPECT_TRUE(request.content.userInfo.empty());
        EXPECT_TRUE(request.content.sound);
    }
}

TEST_F(RecoveryNotifications, TeamDigestIsPlainAndItsClickOpensRecoveryWithoutEntry)
{
    // The recovery category is registered, so the empty category below is the digest's own choice
    // and not the result of missing buttons. No switch is stored either: the digest is posted on
    // authorisation alone, so a caller that must respect the teamDigest switch has to ask
    // canPost() itself.
    notifier->registerCategories("Nouvelle dictée");
    notifier->postTeamDigest("Usage de l’équipe · 7 jours", "12 dictées · 340 mots dictés depuis cet appareil");
    settle();
    ASSERT_EQ(delivered().size(), 1u);
    // A copy, so that the request stays valid whatever respond() does to the centre's list.
    auto const digest = delivered()[0];
    EXPECT_TRUE(digest.request.identifier.starts_with("team-digest-"));
    EXPECT_EQ(digest.request.content.title, "Usage de l’équipe · 7 jours");
    EXPECT_TRUE(digest.request.content.categoryIdentifier.empty());
    EXPECT_EQ(digest.presentation, (notifications::PresentationOptions { true, true }));

    center.respond(digest.request.identifier, notifications::defaultActionIdentifier);
    EXPECT_TRUE(handled.empty()) << "the handler runs in a later turn of the main actor";
    main.runUntilIdle();
    ASSERT_EQ(handled.size(), 1u);
    // A click on the notification itself counts as opening the recovery; the digest has no
    // transcript_id, so the entry is empty.
    EXPECT_EQ(handled[0], std::make_pair(Action::openRecovery, std::optional<UUID> {}));
}

TEST_F(RecoveryNotifications, RegistrationMakesTheRecoveryButtonsAndOnlyInsideTheApplication)
{
    // Checked before the real registration, because both notifiers share one centre and its list
    // would no longer be empty afterwards.
    DictationRecoveryNotifier::create({ center, defaults, main, false })->registerCategories("Nouvelle dictée");
    EXPECT_TRUE(center.categories->empty());

    notifier->registerCategories("Nouvelle dictée");
    ASSERT_EQ(center.categories->size(), 1u);
    auto const& category = center.categories->front();
    EXPECT_EQ(category.identifier, "DICTATION_RECOVERY");
    // The first title is fixed, while the second is the text the caller passed in. The identifiers
    // are what a response brings back, so they must match those handleResponse() recognises.
    EXPECT_EQ(category.actions,
        (std::vector<notifications::NotificationAction> { { "OPEN_DICTATION_RECOVERY", "Récupérer le texte", true },
            { "START_NEW_DICTATION", "Nouvelle dictée", true } }));
}

// One click as the centre reports it, and what should reach the handler. expectsEntry says whether
// the entry in userInfo is readable as a UUID.
struct ResponseRow {
    std::string name;
    std::string actionIdentifier;
    nlohmann::json userInfo;
    Action expectedAction;
    bool expectsEntry;
};

class RecoveryResponses : public RecoveryNotifications, public testing::WithParamInterface<ResponseRow> { };

TEST_P(RecoveryResponses, BecomeTheModelsAction)
{
    // The same UUID as in recoveryUserInfo below; the two must be changed together.
    auto const entry = UUID::parse("6F1D1C9A-3A5B-4C7E-9D2F-0123456789AB");
    NotificationResponse response { GetParam().actionIdentifier, { "dictation-failure-1", {} } };
    response.request.content.userInfo = GetParam().userInfo;
    bool completed = false;
    notifier->handleResponse(response, [&completed] { completed = true; });
    // Completion does not wait for the handler: it has been called before the main executor runs.
    EXPECT_TRUE(completed);
    main.runUntilIdle();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, GetParam().expectedAction);
    EXPECT_EQ(handled[0].second, GetParam().expectsEntry ? entry : std::nullopt);
}

nlohmann::json const recoveryUserInfo { { "transcript_id", "6F1D1C9A-3A5B-4C7E-9D2F-0123456789AB" } };

// An entry that is not a UUID, or not even a string, is dropped without losing the action: the
// person still gets to the recovery or to a new dictation.
INSTANTIATE_TEST_SUITE_P(Responses, RecoveryResponses,
    testing::Values(
        ResponseRow { "openWithEntry", "OPEN_DICTATION_RECOVERY", recoveryUserInfo, Action::openRecovery, true },
        ResponseRow {
            "openWithoutEntry", "OPEN_DICTATION_RECOVERY", nlohmann::json::object(), Action::openRecovery, false },
        ResponseRow { "startNewKeepsEntry", "START_NEW_DICTATION", recoveryUserInfo, Action::startNewDictation, true },
        ResponseRow {
            "defaultClickOpens", notifications::defaultActionIdentifier, recoveryUserInfo, Action::openRecovery, true },
        ResponseRow { "malformedEntryIsNone", "OPEN_DICTATION_RECOVERY", { { "transcript_id", "not-a-uuid" } },
            Action::openRecovery, false },
        ResponseRow { "nonStringEntryIsNone", "START_NEW_DICTATION", { { "transcript_id", 42 } },
            Action::startNewDictation, false }),
    [](testing::TestParamInfo<ResponseRow> const& info) { return info.param.name; });

TEST_F(RecoveryNotifications, ResponseCompletesWithoutAHandler)
{
    notifier->actionHandler = nullptr;
    bool completed = false;
    notifier->handleResponse({ "START_NEW_DICTATION", {} }, [&completed] { completed = true; });
    EXPECT_TRUE(completed);
    // Gives a queued call to the handler its turn; calling an empty std::function would throw
    // here.
    main.runUntilIdle();
}

TEST_F(RecoveryNotifications, RecoverButtonOnThePageReachesTheHandlerWithTheEntry)
{
    switchOn(NotificationCategory::crashRecovery);
    notifier->registerCategories("Nouvelle dictée");
    // The page is built before the post, so it has to follow the centre's changes to show the
    // button. The button also needs the registration above, since its text comes from the
    // category.
    ui::ViewGraph graph { notifications::UserNotificationsView { &center } };
    ui::Inspector page { graph };
    auto const entry = UUID::random();
    notifier->postDictationFailure("Erreur", entry, true);
    settle();

    page.byText("Récupérer le texte").press();
    main.runUntilIdle();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], std::make_pair(Action::openRecovery, std::optional<UUID>(entry)));
}

// The model's side: start-up installs the handler and the buttons; a click reaches the model only while it lives.
class NotificationActionsModel : public RecoveryNotifications {
protected:
    // The base set-up installs a handler that only records, so installNotificationActions() must
    // come after it to put the model's handler in its place. The notifier has to be assigned to
    // the model before that call.
    void SetUp() override
    {
        RecoveryNotifications::SetUp();
        model->dictation().recoveryNotifier = notifier;
        model->insertion().activateApplication = [this] { ++activations; };
        Transcript failed;
        failed.id = failedEntry;
        failed.text = "Bonjour à tous";
        failed.insertionResult = "failed";
        model->library().history = std::vector<Transcript> { failed };
        model->dictation().installNotificationActions();
    }

    // Declared before the model, which is given its address, so that it is destroyed after it.
    appkit::Pasteboard pasteboard;
    std::unique_ptr<LumoraModel> model = std::make_unique<LumoraModel>(
        LumoraModel::Services { defaults, main, [] { return false; }, AudioPlatform::standard(), &pasteboard, nullptr },
        nullptr, nullptr, LocalUsageStore(defaults), nullptr);
    UUID const failedEntry = UUID::random();
    int activations = 0;
};

TEST_F(NotificationActionsModel, RecoverButtonOnThePageRecoversTheFailedEntry)
{
    switchOn(NotificationCategory::crashRecovery);
    ui::ViewGraph graph { notifications::UserNotificationsView { &center } };
    ui::Inspector page { graph };
    notifier->postDictationFailure("Erreur", failedEntry, true);
    settle();
    // The expected text is looked up in the interface language in use, so the test does not depend
    // on the machine's language.
    auto const newDictation = LocalizedCatalog::text(
        "app.action.newDictation", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
    // A lookup that merely gave back the key could match a button showing that same key, and the
    // check on the page would prove nothing.
    EXPECT_NE(newDictation, "app.action.newDictation");
    EXPECT_TRUE(page.hasText(newDictation)) << "the second button carries the catalog text";

    page.byText("Récupérer le texte").press();
    main.runUntilIdle();
    EXPECT_EQ(*model->operationMessage, "Texte récupéré et copié. Relisez-le dans Brouillon avant de l’insérer.");
    // The click brings the application to the front exactly once.
    EXPECT_EQ(activations, 1);
}

TEST_F(NotificationActionsModel, AClickWithoutEntryOpensHomeAndNothingReachesAModelThatIsGone)
{
    // Starts from another section so that the move to home can be seen.
    model->selectedSection = Section::dictionary;
    notifier->handleResponse({ notifications::defaultActionIdentifier, {} }, [] {});
    main.runUntilIdle();
    EXPECT_EQ(*model->selectedSection, Section::home);
    EXPECT_EQ(activations, 1);

    // The fixture still owns the notifier, so the installed handler outlives the model. The second
    // click must find the model gone and do nothing, which leaves the count at 1.
    model.reset();
    notifier->handleResponse({ notifications::defaultActionIdentifier, {} }, [] {});
    main.runUntilIdle();
    EXPECT_EQ(activations, 1);
}

} // namespace
} // namespace lumora
