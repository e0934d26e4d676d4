/*
 * Carries notifications from a caller to the published list, and the person's clicks back to a
 * delegate. A request enters through add, which moves to the main executor and checks the status,
 * then passes the delegate's choice of presentation and ends in deliver; respond takes it off the
 * list again. Permission requests collect in waiting_ until answerAuthorization settles them
 * together. The callbacks made in add hold a weak pointer to alive_ and do nothing once the centre
 * is gone.
 */
#include "platform/notifications/UserNotificationCenter.hpp"

#include <algorithm>

#include "platform/log/Logger.hpp"
#include "platform/text/UUID.hpp"

namespace lumora::notifications {
namespace {

Logger const& logger()
{
    static Logger const instance("com.orvalin.desktop", "Notifications");
    return instance;
}

} // namespace

UserNotificationCenter::UserNotificationCenter(MainExecutor& main)
    : main_(main)
    , alive_(std::make_shared<UserNotificationCenter*>(this))
{
}

// Members are destroyed in reverse order of declaration: settingsThread_ goes first, while the
// others still exist, then alive_, after which the weak pointers in add's callbacks no longer
// lock.
UserNotificationCenter::~UserNotificationCenter() = default;

void UserNotificationCenter::setAuthorizationStatus(AuthorizationStatus newStatus)
{
    main_.assertCurrent();
    status = newStatus;
}

void UserNotificationCenter::getNotificationSettings(std::function<void(NotificationSettings)> completion)
{
    main_.assertCurrent();
    // The status is copied here, on the main thread, so the settings thread never reads the
    // published value.
    settingsThread_.post(
        [completion = std::move(completion), settings = NotificationSettings { *status }] { completion(settings); });
}

void UserNotificationCenter::setNotificationCategories(std::vector<NotificationActionCategory> newCategories)
{
    main_.assertCurrent();
    categories = std::move(newCategories);
}

void UserNotificationCenter::setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate)
{
    main_.assertCurrent();
    delegate_ = std::move(delegate);
}

void UserNotificationCenter::requestAuthorization(AuthorizationOptions options, AuthorizationCompletion completion)
{
    main_.assertCurrent();
    if (*status != AuthorizationStatus::notDetermined) {
        main_.post([completion = std::move(completion), granted = *status == AuthorizationStatus::authorized] {
            completion(granted);
        });
        return;
    }
    // Queued before the automatic answer is applied, because answerAuthorization returns early
    // when waiting_ is empty.
    waiting_.push_back(std::move(completion));
    if (automaticAnswer_) {
        answerAuthorization(*automaticAnswer_);
        return;
    }
    // A second request made meanwhile replaces the published options, and both completions wait
    // for the one answer.
    pendingQuestion = options;
}

void UserNotificationCenter::answerAuthorization(bool granted)
{
    main_.assertCurrent();
    if (waiting_.empty()) {
        return;
    }
    status = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    pendingQuestion = std::nullopt;
    logger().notice(granted ? "Notifications authorised" : "Notifications refused");
    // The exchange empties waiting_, so a repeated answer finds nothing to do and no completion is
    // posted twice.
    for (auto& completion : std::exchange(waiting_, {})) {
        main_.post([completion = std::move(completion), granted] { completion(granted); });
    }
}

void UserNotificationCenter::add(NotificationRequest request)
{
    if (!main_.isCurrent()) {
        main_.post([alive = std::weak_ptr(alive_), request = std::move(request)]() mutable {
            if (auto center = alive.lock()) {
                (*center)->add(std::move(request));
            }
        });
        return;
    }
    if (*status != AuthorizationStatus::authorized) {
        logger().log(LogLevel::info, "Notification {} ({}) not shown: notifications are not authorised",
            request.identifier, request.content.categoryIdentifier);
        return;
    }
    // The title and body may hold private text (an e-mail address, dictated words): only the identity is logged.
    logger().log(
        LogLevel::info, "Notification {} ({}) delivered", request.identifier, request.content.categoryIdentifier);
    auto delegate = delegate_.lock();
    if (!delegate) {
        deliver(std::move(request), {});
        return;
    }
    // The request is moved into the completion, so the delegate reads this separate copy. The
    // completion is good for one call, since it moves the request on to deliver.
    auto const shown = request;
    delegate->willPresent(
        shown, [alive = std::weak_ptr(alive_), request = std::move(request)](PresentationOptions options) mutable {
            if (auto center = alive.lock()) {
                (*center)->deliver(std::move(request), options);
            }
        });
}

void UserNotificationCenter::deliver(NotificationRequest request, PresentationOptions presentation)
{
    // With b and a listed, a new a gives a, b: the old entry is erased while the request still
    // holds its identifier, and the request is moved to the front after that.
    auto list = *delivered;
    std::erase_if(list, [&](auto const& shown) { return shown.request.identifier == request.identifier; });
    list.insert(list.begin(), DeliveredNotification { std::move(request), main_.clock().now(), presentation });
    delivered = std::move(list);
}

void UserNotificationCenter::respond(std::string const& notificationIdentifier, std::string const& actionIdentifier)
{
    main_.assertCurrent();
    auto list = *delivered;
    auto const found = std::find_if(list.begin(), list.end(),
        [&](auto const& shown) { return shown.request.identifier == notificationIdentifier; });
    if (found == list.end()) {
        return;
    }
    // Copied before the erase destroys the entry. The shorter list is published before the
    // delegate is called, so the delegate already finds the notification gone.
    NotificationResponse response { actionIdentifier, found->request };
    list.erase(found);
    delivered = std::move(list);
    logger().log(LogLevel::info, "Notification {} answered with {}", notificationIdentifier, actionIdentifier);
    if (auto delegate = delegate_.lock()) {
        delegate->didReceive(response, [] {});
    }
}

void UserNotificationCenter::removeAllDeliveredNotifications()
{
    main_.assertCurrent();
    delivered = std::vector<DeliveredNotification> {};
}

std::function<void(std::string const&, std::string const&)> UserNotificationCenter::poster(
    std::string prefix, std::string category)
{
    // Each call draws a new UUID, so two posts with the same title are listed side by side instead
    // of one replacing the other.
    return [this, prefix = std::move(prefix), category = std::move(category)](
               std::string const& title, std::string const& body) {
        add({ prefix + UUID::random().uuidString(), { title, body, category, true } });
    };
}

} // namespace lumora::notifications
