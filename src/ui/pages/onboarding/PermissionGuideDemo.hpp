#pragma once

#include "platform/ui/Geometry.hpp"

namespace lumora {

// The moment of the permission guide's loop: the cursor travels to the application's switch (pointing), clicks it on
// (toggling), and the switch stays on (done), then again.
struct PermissionGuideDemo {
    enum class Phase { pointing, toggling, done };

    Phase phase = Phase::pointing;
    double phaseElapsed = 0; // seconds

    // The still picture shown whenever the guide does not animate: the switch on, the cursor at rest.
    static PermissionGuideDemo const resting;

    static double lengthSeconds(Phase phase);
    static constexpr double loopSeconds = 3.25;

    // Moves the clock forward by `bySeconds`, across as many phases as it covers. A negative or non-finite step is
    // ignored, and whole loops of a long one are skipped, so no step takes more than a few phases' work.
    void advance(double bySeconds);

    bool switchOn() const;
    bool cursorPressed() const;
    // The cursor's offset from its anchor, the trailing edge of the switch.
    ui::Point cursorOffset() const;

    friend bool operator==(PermissionGuideDemo const&, PermissionGuideDemo const&) = default;
};

} // namespace lumora
