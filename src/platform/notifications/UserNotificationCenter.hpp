#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Observable.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::notifications {

enum class AuthorizationStatus { notDetermined, denied, authorized };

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
    friend bool operator==(NotificationContent const&, NotificationContent const&) = default;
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
    friend bool operator==(DeliveredNotification const&, DeliveredNotification const&) = default;
};

// The user-notification centre of this process. Notifications are shown on the local page (UserNotificationsView),
// which also asks the person for leave to notify. The person's answer is kept for the life of the centre: later
// requests are answered with it without asking again. Main thread only; completions run at a later turn of the
// main executor, as the system's answers arrive later.
class UserNotificationCenter : public ui::Observable {
public:
    using AuthorizationCompletion = std::function<void(bool granted)>;

    explicit UserNotificationCenter(MainExecutor& main);

    // Asks the person while the status is not determined (the question waits on the page until answered, or is
    // answered at once by the automatic answer); otherwise answers with the status.
    void requestAuthorization(AuthorizationOptions options, AuthorizationCompletion completion);
    AuthorizationStatus authorizationStatus() const { return *status; }
    // The person's answer to the pending question; every waiting request gets it. Nothing without a question.
    void answerAuthorization(bool granted);
    // Answers future questions at once (tests, or a machine nobody watches); nothing: ask the person.
    void setAutomaticAnswer(std::optional<bool> granted) { automaticAnswer_ = granted; }

    // Delivers the notification when notifications are authorised, and otherwise drops it, as the system does.
    // A notification with the identifier of a delivered one replaces it.
    void add(NotificationRequest request);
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

private:
    MainExecutor& main_;
    std::optional<bool> automaticAnswer_;
    std::vector<AuthorizationCompletion> waiting_;
};

} // namespace lumora::notifications
