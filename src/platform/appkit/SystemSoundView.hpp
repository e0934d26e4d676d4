#pragma once

#include <cstdint>

#include "platform/appkit/SystemSound.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora::appkit {

// The system sounds on the local page, which has no loudspeaker of the desktop: a notice naming the sound last
// played. Follows every play of the sound set, which must outlive the view. Main thread only.
struct SystemSoundView {
    SystemSounds* sounds = nullptr;
    ui::State<std::int64_t> shownPlays = 0; // re-renders the view after each play

    ui::View body() const;
};

} // namespace lumora::appkit
