#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/LocalUsageEvent.hpp"
#include "platform/defaults/DefaultsValue.hpp"
#include "runtime/Clock.hpp"

namespace lumora {

class UserDefaults;

// The local usage log: one JSON array of events, oldest first, stored as data under one
// user-defaults key. Building it reads nothing. Every operation reads the stored value and writes
// the whole list back when it changes something; an append keeps the encoded events of the value it
// last wrote, shared by the copies of the store, so that while the stored value is still those bytes
// it neither decodes the list nor encodes it again. Callers stay on the main actor; the
// read-modify-write is not locked.
class LocalUsageStore {
public:
    static constexpr char const* defaultKey = "lumora.local-usage-events";
    static constexpr std::size_t maximumEvents = 2000;

    explicit LocalUsageStore(UserDefaults& defaults, std::string key = defaultKey)
        : defaults_(&defaults)
        , key_(std::move(key))
    {
    }

    UserDefaults& defaults() const { return *defaults_; }
    std::string const& key() const { return key_; }

    // The stored list; empty when nothing is stored, the value is not data, or any event in it
    // fails to decode (the whole list then reads as empty).
    std::vector<LocalUsageEvent> loadEvents() const;
    // Replaces the stored list as given (callers have applied the cap). A list that cannot be
    // written leaves the previous value in place; nothing is reported.
    void saveEvents(std::vector<LocalUsageEvent> const& events) const;

    // The append rule of every writer: the event goes at the end and only the newest
    // `maximumEvents` are kept.
    void append(LocalUsageEvent event) const;
    // A milestone: appended (dated `now`, other fields absent) unless an event of the same kind
    // and outcome is stored; outcomes compare exactly, absent equal only to absent.
    void recordOnce(LocalUsageEvent::Kind kind, std::optional<std::string> outcome, Date now) const;
    // Keeps, in order, the events dated at or after `cutoff`; saves even when nothing goes.
    void prune(Date cutoff) const;

    // Cuts a list to its newest `maximumEvents`, keeping their order.
    static void applyCap(std::vector<LocalUsageEvent>& events);

private:
    // The stored bytes last written by an append, with each of their events encoded alone.
    struct AppendCache {
        DefaultsValue::Data bytes;
        std::deque<std::string> encodedEvents;
    };

    UserDefaults* defaults_;
    std::string key_;
    std::shared_ptr<AppendCache> appendCache_ = std::make_shared<AppendCache>();
};

} // namespace lumora
