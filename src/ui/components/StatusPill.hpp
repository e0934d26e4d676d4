#pragma once

#include <string>

#include "platform/ui/View.hpp"

namespace lumora {

enum class StatusPillTone { info, ready, attention };

// A status in a few words, in a capsule of its tone; `ready` and `attention` lead with a dot and are read as a
// sentence built around the text.
struct StatusPill {
    std::string text;
    StatusPillTone tone = StatusPillTone::info;

    // What assistive technology reads.
    std::string accessibilityLabel() const;
    ui::View body() const;
};

} // namespace lumora
