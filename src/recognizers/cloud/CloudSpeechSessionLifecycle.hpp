#pragma once

#include <cstdint>
#include <optional>

namespace lumora {

// Identifies one cloud session; every asynchronous step of a session carries it.
using CloudSessionID = std::uint64_t;

// The one current cloud session and whether it is stopping. Every step of a session compares its id with it before
// acting, so that the steps of an ended session fall silent. Main actor only.
struct CloudSpeechSessionLifecycle {
    std::optional<CloudSessionID> activeID;
    bool isStopping = false;

    void begin(CloudSessionID id)
    {
        activeID = id;
        isStopping = false;
    }
    bool isActive(CloudSessionID id) const { return activeID == id; }
    // Stale ids change nothing.
    void markStopping(CloudSessionID id)
    {
        if (isActive(id)) {
            isStopping = true;
        }
    }
    void end(CloudSessionID id)
    {
        if (isActive(id)) {
            activeID.reset();
            isStopping = false;
        }
    }

    friend bool operator==(CloudSpeechSessionLifecycle const&, CloudSpeechSessionLifecycle const&) = default;
};

} // namespace lumora
