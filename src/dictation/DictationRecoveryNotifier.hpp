#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dictation/DictationRecoveryAction.hpp"
#include "dictation/NotificationCategory.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/text/UUID.hpp"

namespace lumora {

class MainExecutor;
class UserDefaults;

// Everything of the dictation that touches the user-notification centre: the recovery category and its two buttons,
// the failure, warning and team-digest notifications, their presentation over the application's own window, and the
// person's click turned into an action for the model. Main actor, except the delegate's calls, which the centre makes
// on the main thread too; the centre's settings answers arrive on its own thread, where only the request is built.
class DictationRecoveryNotifier final : public notifications::UserNotificationCenterDelegate,
                                        public std::enable_shared_from_this<DictationRecoveryNotifier> {
public:
    using Action = DictationRecoveryAction;
    using ActionHandler = std::function<void(Action, std::optional<UUID> transcriptID)>;

    struct Services {
        notifications::UserNotificationCenter& center;
        UserDefaults& defaults;
        MainExecutor& main;
        // Whether this process is the `lumora` application rather than a tool or a test run of it: only the
        // application registers categories and posts.
        bool runsFromApplicationBundle = false;
    };

    static std::shared_ptr<DictationRecoveryNotifier> create(Services services);

    // Set by the model at start-up; always called on the main actor, in a later turn than the click.
    ActionHandler actionHandler;

    bool canPost(NotificationCategory category) const;
    // The centre the warnings go through; its settings are asked before each warning is posted.
    notifications::UserNotificationCenter& center() const { return services_.center; }
    // Becomes the centre's delegate and registers "DICTATION_RECOVERY" with its two buttons, the second titled
    // `newDictationTitle` (the catalog text of "app.action.newDictation").
    void registerCategories(std::string const& newDictationTitle);

    void postDictationFailure(std::string const& message, std::optional<UUID> transcriptID, bool textPreserved);
    // The caller has checked canPost(dictationFailure) and obtained `settings` from `center`.
    void postTimeLimitWarning(
        notifications::NotificationSettings settings, notifications::UserNotificationCenter& center);
    void postWeakSignalWarning(
        notifications::NotificationSettings settings, notifications::UserNotificationCenter& center);
    // The caller has checked the `teamDigest` switch.
    void postTeamDigest(std::string const& title, std::string const& body);

    // Completion called at once, without waiting for the action handler.
    void handleResponse(notifications::NotificationResponse const& response, std::function<void()> completionHandler);

    void willPresent(notifications::NotificationRequest const& request,
        std::function<void(notifications::PresentationOptions)> completion) override;
    void didReceive(notifications::NotificationResponse const& response, std::function<void()> completion) override;

private:
    explicit DictationRecoveryNotifier(Services services);

    // Asks the centre for its settings and, only when authorised, adds `content` under `prefix` + a new UUID.
    void postWhenAuthorized(std::string prefix, notifications::NotificationContent content);

    Services services_;
};

} // namespace lumora
