#pragma once

#include <string>

namespace lumora {

class LumoraModel;

// The readiness line of the home page: listening, finalizing, ready with nothing in the way, else an action needed
// (any blocker, Accessibility and a failed dictation included).
struct HomePresence {
    enum class Kind { ready, listening, finalizing, needsAction };

    Kind kind = Kind::ready;

    explicit HomePresence(Kind kind)
        : kind(kind)
    {
    }
    explicit HomePresence(LumoraModel& model);

    std::string text() const;

    friend bool operator==(HomePresence const&, HomePresence const&) = default;
};

} // namespace lumora
