/*
 * Delivers notifications by name to registered observers, synchronously on the posting thread.
 * addObserver returns a Token whose destruction ends the registration. The list is guarded by
 * mutex_, while each registration has its own lock, held during its observer's call.
 */
#include "platform/notifications/NotificationCenter.hpp"

#include <algorithm>

namespace lumora {

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        reset();
        center_ = std::move(other.center_);
        // Zero marks the source as empty, so its destructor removes nothing.
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

NotificationCenter::Token::~Token() { reset(); }

void NotificationCenter::Token::reset()
{
    // The weak pointer no longer locks once the centre is destroyed, so a token may outlive it.
    if (auto center = center_.lock(); center && id_ != 0) {
        (*center)->remove(id_);
    }
    center_.reset();
    id_ = 0;
}

NotificationCenter::NotificationCenter()
    : self_(std::make_shared<NotificationCenter*>(this))
{
}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Observer observer)
{
    auto registration = std::make_shared<Registration>();
    registration->name = std::move(name);
    registration->observer = std::move(observer);
    // Declared before the lock: if emplace_back throws, the lock is released before the token's
    // destructor calls remove, which takes mutex_ again.
    Token token;
    std::lock_guard lock(mutex_);
    token.center_ = self_;
    token.id_ = nextId_++;
    registrations_.emplace_back(token.id_, std::move(registration));
    return token;
}

void NotificationCenter::post(Notification const& notification)
{
    // Observers are called from this copy without mutex_ held, so they may add observers
    // themselves.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        for (auto const& [id, registration] : registrations_) {
            if (registration->name == notification.name) {
                matching.push_back(registration);
            }
        }
    }
    for (auto const& registration : matching) {
        std::lock_guard calling(registration->calling);
        if (!registration->removed) {
            registration->observer(notification);
        }
    }
}

void NotificationCenter::remove(std::uint64_t id)
{
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard lock(mutex_);
        auto found = std::find_if(
            registrations_.begin(), registrations_.end(), [id](auto const& entry) { return entry.first == id; });
        if (found == registrations_.end()) {
            return;
        }
        registration = found->second;
        registrations_.erase(found);
    }
    // Waits for a call in progress on another thread, after releasing mutex_ so that other posts
    // continue. A post that already copied this registration then sees the flag and skips it.
    std::lock_guard calling(registration->calling);
    registration->removed = true;
}

} // namespace lumora
