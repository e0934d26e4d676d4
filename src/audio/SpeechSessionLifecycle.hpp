#pragma once

#include "platform/text/UUID.hpp"

#include <optional>

namespace lumora {

// Which recognition session is current and whether it is stopping; late callbacks carry an older identifier.
struct SpeechSessionLifecycle {
    std::optional<UUID> activeID;
    bool isStopping = false;

    bool isActive(UUID const& id) const { return activeID && *activeID == id; }
    void markStopping()
    {
        if (activeID) {
            isStopping = true;
        }
    }
    void finish(UUID const& id)
    {
        if (activeID && *activeID == id) {
            activeID.reset();
            isStopping = false;
        }
    }
};

// At most this many contextual strings reach a recogniser, in the given order.
inline constexpr std::size_t maximumContextualStrings = 100;

} // namespace lumora
