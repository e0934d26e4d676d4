#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora {

// One in-process notification: a name and optional user information (a JSON object).
struct Notification {
    std::string name;
    std::optional<nlohmann::json> userInfo;
};

// In-process notifications, delivered synchronously on the posting thread. Every member may be
// called from any thread; observers that touch the main actor hop to it themselves.
class NotificationCenter {
public:
    using Observer = std::function<void(Notification const&)>;

    // Ends the observation when destroyed; a delivery already running on another thread is waited for.
    class Token {
    public:
        Token() = default;
        Token(Token&&) noexcept = default;
        Token& operator=(Token&& other) noexcept;
        Token(Token const&) = delete;
        Token& operator=(Token const&) = delete;
        ~Token();
        void reset();

    private:
        friend class NotificationCenter;
        std::weak_ptr<NotificationCenter*> center_;
        std::uint64_t id_ = 0;
    };

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(NotificationCenter const&) = delete;
    NotificationCenter& operator=(NotificationCenter const&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    [[nodiscard]] Token addObserver(std::string name, Observer observer);
    void post(Notification const& notification);

private:
    struct Registration {
        std::string name;
        Observer observer;
        std::recursive_mutex calling; // guards: removed, and serialises deliveries against removal
        bool removed = false;
    };

    void remove(std::uint64_t id);

    std::mutex mutex_; // guards: registrations_, nextId_
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Registration>>> registrations_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<NotificationCenter*> self_; // lets tokens outlive the centre safely
};

} // namespace lumora
