#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// A small capsule with a dot and the presence text: plain when ready or an action is needed, an accent wash while
// listening or finalizing. One accessibility element labelled with the text.
struct DictationReadinessChip {
    ui::View body() const;
    friend bool operator==(DictationReadinessChip const&, DictationReadinessChip const&) = default;
};

} // namespace lumora
