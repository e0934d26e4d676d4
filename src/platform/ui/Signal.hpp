/*
 * Delivers events to subscribed callbacks: connect() files a slot under a rising number and
 * returns a Connection that erases it, and emit() calls the slots in the order they were
 * connected. A Connection refers to the slot table only weakly, so ending it after the signal is
 * gone does nothing.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace lumora::ui {

// Ends a subscription when destroyed; safe to outlive the signal it came from.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect)
        : disconnect_(std::move(disconnect))
    {
    }
    Connection(Connection&& other) noexcept
        : disconnect_(std::exchange(other.disconnect_, nullptr))
    {
    }
    Connection& operator=(Connection&& other) noexcept
    {
        if (this != &other) {
            reset();
            disconnect_ = std::exchange(other.disconnect_, nullptr);
        }
        return *this;
    }
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    ~Connection() { reset(); }
    void reset()
    {
        // Emptied before the call, so a second reset(), even from inside the callback, does
        // nothing.
        if (auto d = std::exchange(disconnect_, nullptr))
            d();
    }

private:
    std::function<void()> disconnect_;
};

// A single-threaded multicast callback list. Slots may connect or disconnect while it emits.
template <class... Args>
class Signal {
public:
    using Slot = std::function<void(Args const&...)>;

    [[nodiscard]] Connection connect(Slot slot)
    {
        auto id = state_->next++;
        state_->slots.emplace(id, std::make_shared<Slot>(std::move(slot)));
        std::weak_ptr<Shared> weak = state_;
        return Connection([weak, id] {
            if (auto s = weak.lock())
                s->slots.erase(id);
        });
    }

    void emit(Args const&... args) const
    {
        // The copy shares ownership of each slot, so one that disconnects itself is not destroyed
        // while it runs.
        auto snapshot = state_->slots; // a slot may disconnect others while we run
        for (auto& [id, slot] : snapshot) {
            // Skips a slot disconnected earlier in this emission; one connected during it waits
            // for the next.
            if (state_->slots.count(id))
                (*slot)(args...);
        }
    }

    std::size_t size() const { return state_->slots.size(); }

private:
    struct Shared {
        std::map<unsigned long, std::shared_ptr<Slot>> slots;
        unsigned long next = 0;
    };
    std::shared_ptr<Shared> state_ = std::make_shared<Shared>();
};

} // namespace lumora::ui
