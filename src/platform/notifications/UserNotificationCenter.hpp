#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/Observable.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ThreadPool.hpp"

namespace lumora::notifications {

// `provisional` and `ephemeral` are granted by the system without asking; the person never answers them here.
enum class AuthorizationStatus { notDetermined, denied, authorized, provisional, ephemeral };

// What the centre reports of the person's choices, as of the request.
struct NotificationSettings {
    AuthorizationStatus authorizationStatus = AuthorizationStatus::notDetermined;
};

// What the application asks leave to use.
struct AuthorizationOptions {
    bool alert = false;
    bool sound = false;
    friend bool operator==(AuthorizationOptions const&, AuthorizationOptions const&) = default;
};

struct NotificationContent {
    std::string title;
    std::string body; // may hold private text: never logged
    std::string categoryIdentifier; // the kind of notification, e.g. "teamDigest"
    bool sound = false; // the default sound
    nlohmann::json userInfo = nlohmann::json::object(); // handed back with the person's response
    friend bool operator==(NotificationContent const&, NotificationContent const&) = default;
};

// A button of a notification. `foreground`: choosing it brings the application to the front.
struct NotificationAction {
    std::string identifier;
    std::string title;
    bool foreground = false;
    friend bool operator==(NotificationAction const&, NotificationAction const&) = default;
};

// The buttons shown on every notification whose content names this category identifier, in order.
struct NotificationActionCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    friend bool operator==(NotificationActionCategory const&, NotificationActionCategory const&) = default;
};

// How a notification shows while the application is in front.
struct PresentationOptions {
    bool banner = false;
    bool sound = false;
    friend bool operator==(PresentationOptions const&, PresentationOptions const&) = default;
};

// Delivered at once: this stand-in has no triggers.
struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
    friend bool operator==(NotificationRequest const&, NotificationRequest const&) = default;
};

struct DeliveredNotification {
    NotificationRequest request;
    Date date;
    PresentationOptions presentation; // as the delegate chose; nothing without a delegate
    friend bool operator==(DeliveredNotification const&, DeliveredNotification const&) = default;
};

// The action identifier of a click on the notification itself rather than on one of its buttons.
inline constexpr char const* defaultActionIdentifier = "default-action";

// The person's click on a delivered notification or one of its buttons.
struct NotificationResponse {
    std::string actionIdentifier;
    NotificationRequest request;
};

// Told how to present a notification and what the person chose. Both calls run on the main thread; each must call
// its completion, at once or later.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void willPresent(NotificationRequest const& request, std::function<void(PresentationOptions)> completion)
        = 0;
    virtual void didReceive(NotificationResponse const& response, std::function<void()> completion) = 0;
};

// The user-notification centre of this process. Notifications are shown on the local page (UserNotificationsView),
// which also asks the person for leave to notify. The person's answer is kept for the life of the centre: later
// requests are answered with it without asking again. Main thread only; completions run at a later turn of the
// main executor, as the system's answers arrive later.
class UserNotificationCenter : public ui::Observable {
public:
    using AuthorizationCompletion = std::function<void(bool granted)>;

    explicit UserNotificationCenter(MainExecutor& main);
    // Answers the settings requests still waiting, then joins their thread; deliveries they ask for are dropped.
    ~UserNotificationCenter() override;
    UserNotificationCenter(UserNotificationCenter const&) = delete;
    UserNotificationCenter& operator=(UserNotificationCenter const&) = delete;

    // Asks the person while the status is not determined (the question waits on the page until answered, or is
    // answered at once by the automatic answer); otherwise answers with the status.
    void requestAuthorization(AuthorizationOptions options, AuthorizationCompletion completion);
    AuthorizationStatus authorizationStatus() const { return *status; }
    // The person's answer to the pending question; every waiting request gets it. Nothing without a question.
    void answerAuthorization(bool granted);
    // Answers future questions at once (tests, or a machine nobody watches); nothing: ask the person.
    void setAutomaticAnswer(std::optional<bool> granted) { automaticAnswer_ = granted; }
    // The status as the person or the system set it in the system's settings, without asking.
    void setAuthorizationStatus(AuthorizationStatus newStatus);

    // Answers later with the status of the moment of the request, on the centre's own thread (never the main one).
    void getNotificationSettings(std::function<void(NotificationSettings)> completion);

    // Replaces the registered action categories.
    void setNotificationCategories(std::vector<NotificationActionCategory> categories);
    // Held weakly, as the system does; none: notifications are listed only and responses go nowhere.
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);

    // Delivers the notification when notifications are authorised, and otherwise drops it, as the system does.
    // A notification with the identifier of a delivered one replaces it. From any thread: off the main thread the
    // delivery happens at a later turn of the main executor.
    void add(NotificationRequest request);
    // The person's click on a delivered notification (`defaultActionIdentifier`) or one of its category's buttons:
    // the notification leaves the list and the delegate gets the response. Nothing for an unknown identifier.
    void respond(std::string const& notificationIdentifier, std::string const& actionIdentifier);
    void removeAllDeliveredNotifications();

    // A function that posts a notification of `category` with the default sound and the identifier `prefix`
    // followed by a new UUID. It refers to this centre, which must outlive it.
    std::function<void(std::string const& title, std::string const& body)> poster(
        std::string prefix, std::string category);

    ui::Published<AuthorizationStatus> status { *this, AuthorizationStatus::notDetermined };
    // Whether a question waits for the person's answer, and what it asks.
    ui::Published<std::optional<AuthorizationOptions>> pendingQuestion { *this, std::nullopt };
    // Newest first.
    ui::Published<std::vector<DeliveredNotification>> delivered { *this, {} };
    ui::Published<std::vector<NotificationActionCategory>> categories { *this, {} };

private:
    void deliver(NotificationRequest request, PresentationOptions presentation);

    MainExecutor& main_;
    std::optional<bool> automaticAnswer_;
    std::vector<AuthorizationCompletion> waiting_;
    std::weak_ptr<UserNotificationCenterDelegate> delegate_;
    // Lets work posted from the settings thread find out that the centre is gone.
    std::shared_ptr<UserNotificationCenter*> alive_;
    ThreadPool settingsThread_ { 1 };
};

} // namespace lumora::notifications
