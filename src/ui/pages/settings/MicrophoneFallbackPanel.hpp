#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The microphones dictation falls back to when the primary one is not connected, in their order, each movable up
// and down (never into the primary place), then the microphone dictation uses now and a refresh button. Reads the
// model from the environment. Main actor.
struct MicrophoneFallbackPanel {
    ui::View body() const;
    friend bool operator==(MicrophoneFallbackPanel const&, MicrophoneFallbackPanel const&) = default;
};

} // namespace lumora
