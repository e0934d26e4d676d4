/*
 * Builds localized notifications, posts them when their conditions hold, and turns a click into an
 * action on the main executor. Failure and digest posts ask the centre for its settings first and
 * add the request in the answer; the two warnings get settings the caller has already fetched. A
 * failure's transcript ID travels in the notification's userInfo and comes back through
 * didReceive() to handleResponse(). registerCategories() must run before clicks can arrive, as it
 * sets the delegate.
 */
#include "dictation/DictationRecoveryNotifier.hpp"

#include "app/LocalizedCatalogStore.hpp"

#include <utility>

#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

// The category ties a failure notification to its registered buttons, and handleResponse()
// compares against the start button's identifier, so registration and use must share these
// constants.
constexpr char const* recoveryCategoryIdentifier = "DICTATION_RECOVERY";
constexpr char const* openRecoveryActionIdentifier = "OPEN_DICTATION_RECOVERY";
constexpr char const* startNewDictationActionIdentifier = "START_NEW_DICTATION";

notifications::NotificationContent soundingContent(std::string title, std::string body)
{
    notifications::NotificationContent content;
    content.title = std::move(title);
    content.body = std::move(body);
    content.sound = true;
    return content;
}

// Every notification gets a fresh identifier, so none ever replaces an earlier one.
void addWithFreshIdentifier(notifications::UserNotificationCenter& center, std::string const& prefix,
    notifications::NotificationContent content)
{
    center.add({ prefix + UUID::random().uuidString(), std::move(content) });
}

} // namespace

std::shared_ptr<DictationRecoveryNotifier> DictationRecoveryNotifier::create(Services services)
{
    // std::make_shared cannot reach the private constructor. Shared ownership is required, since
    // weak_from_this() in registerCategories() gives an empty pointer without it.
    return std::shared_ptr<DictationRecoveryNotifier>(new DictationRecoveryNotifier(services));
}

DictationRecoveryNotifier::DictationRecoveryNotifier(Services services)
    : services_(services)
{
}

bool DictationRecoveryNotifier::canPost(NotificationCategory category) const
{
    return services_.runsFromApplicationBundle && isEnabled(category, services_.defaults);
}

void DictationRecoveryNotifier::registerCategories(std::string const& newDictationTitle)
{
    services_.main.assertCurrent();
    if (!services_.runsFromApplicationBundle) {
        return;
    }
    services_.center.setDelegate(weak_from_this());
    services_.center.setNotificationCategories({ { recoveryCategoryIdentifier,
        { { openRecoveryActionIdentifier, localizedText("notification.recovery.action", uiLanguageCode()), true },
            { startNewDictationActionIdentifier, newDictationTitle, true } } } });
}

void DictationRecoveryNotifier::postDictationFailure(
    std::string const& message, std::optional<UUID> transcriptID, bool textPreserved)
{
    // The kind of failure picks the switch canPost() checks: preserved text goes by crashRecovery,
    // anything else by dictationFailure.
    auto const category = textPreserved ? NotificationCategory::crashRecovery : NotificationCategory::dictationFailure;
    if (!canPost(category)) {
        return;
    }
    auto content = textPreserved ? soundingContent(localizedText("notification.textSaved.title", uiLanguageCode()),
                       localizedText("notification.textSaved.body", uiLanguageCode()))
                                 : soundingContent(localizedText("notification.interrupted.title", uiLanguageCode()),
                                     localizedText("notification.interrupted.body", uiLanguageCode(), { message }));
    content.categoryIdentifier = recoveryCategoryIdentifier;
    // Without an ID the key is left out, and a click then passes an empty transcriptID to the
    // handler.
    if (transcriptID) {
        content.userInfo["transcript_id"] = transcriptID->uuidString();
    }
    postWhenAuthorized("dictation-failure-", std::move(content));
}

// Works from the passed settings and centre and does not touch services_, so the category switch
// is not checked here.
void DictationRecoveryNotifier::postTimeLimitWarning(
    notifications::NotificationSettings settings, notifications::UserNotificationCenter& center)
{
    if (settings.authorizationStatus != notifications::AuthorizationStatus::authorized) {
        return;
    }
    addWithFreshIdentifier(center, "dictation-time-limit-",
        soundingContent(localizedText("notification.timeLimit.title", uiLanguageCode()),
            localizedText("notification.timeLimit.body", uiLanguageCode())));
}

void DictationRecoveryNotifier::postWeakSignalWarning(
    notifications::NotificationSettings settings, notifications::UserNotificationCenter& center)
{
    if (settings.authorizationStatus != notifications::AuthorizationStatus::authorized) {
        return;
    }
    addWithFreshIdentifier(center, "dictation-weak-signal-",
        soundingContent(localizedText("notification.weakSignal.title", uiLanguageCode()),
            localizedText("notification.weakSignal.body", uiLanguageCode())));
}

void DictationRecoveryNotifier::postTeamDigest(std::string const& title, std::string const& body)
{
    if (!services_.runsFromApplicationBundle) {
        return;
    }
    postWhenAuthorized("team-digest-", soundingContent(title, body));
}

void DictationRecoveryNotifier::postWhenAuthorized(std::string prefix, notifications::NotificationContent content)
{
    auto& center = services_.center;
    // Captures the centre by reference and not the notifier, so the answer may come after the
    // notifier is gone, but the centre must still exist. The lambda is mutable because std::move
    // on a const capture would copy the content instead of moving it.
    center.getNotificationSettings([&center, prefix = std::move(prefix), content = std::move(content)](
                                       notifications::NotificationSettings settings) mutable {
        // Provisional and ephemeral leave are not enough: only a person's yes counts.
        if (settings.authorizationStatus == notifications::AuthorizationStatus::authorized) {
            addWithFreshIdentifier(center, prefix, std::move(content));
        }
    });
}

void DictationRecoveryNotifier::handleResponse(
    notifications::NotificationResponse const& response, std::function<void()> completionHandler)
{
    std::optional<UUID> transcriptID;
    auto const& userInfo = response.request.content.userInfo;
    // A missing key or a non-string value leaves the ID empty instead of failing the click.
    if (auto const found = userInfo.find("transcript_id"); found != userInfo.end() && found->is_string()) {
        transcriptID = UUID::parse(found->get<std::string>());
    }
    // Only the start button's identifier begins a dictation; any other, OPEN_DICTATION_RECOVERY
    // included, falls back to opening recovery.
    auto const action = response.actionIdentifier == startNewDictationActionIdentifier ? Action::startNewDictation
                                                                                       : Action::openRecovery;
    if (actionHandler) {
        // The handler is copied into the posted task, so replacing actionHandler before the task
        // runs does not affect this click.
        services_.main.post([handler = actionHandler, action, transcriptID] { handler(action, transcriptID); });
    }
    completionHandler();
}

void DictationRecoveryNotifier::willPresent(notifications::NotificationRequest const& /*request*/,
    std::function<void(notifications::PresentationOptions)> completion)
{
    // The request is ignored, so every kind of notification is presented alike.
    completion({ true, true });
}

void DictationRecoveryNotifier::didReceive(
    notifications::NotificationResponse const& response, std::function<void()> completion)
{
    handleResponse(response, std::move(completion));
}

} // namespace lumora
