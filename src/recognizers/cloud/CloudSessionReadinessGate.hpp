#pragma once

#include <chrono>
#include <optional>

namespace lumora {

// Whether the realtime service has accepted the session (or a fallback opened the gate), and when: an uptime of the
// model's clock, which keeps counting while the machine sleeps. Main actor only.
struct CloudSessionReadinessGate {
    bool isOpen = false;
    std::optional<std::chrono::nanoseconds> openedAt;

    // The first opening's instant stays.
    void open(std::chrono::nanoseconds at)
    {
        if (!isOpen) {
            isOpen = true;
            openedAt = at;
        }
    }
    void close()
    {
        isOpen = false;
        openedAt.reset();
    }

    friend bool operator==(CloudSessionReadinessGate const&, CloudSessionReadinessGate const&) = default;
};

} // namespace lumora
