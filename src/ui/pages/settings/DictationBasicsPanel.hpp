#pragma once

#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

// The dictation tab's first group: punctuation, Enter, live insertion (with the Accessibility callout), translation
// and its language, the clipboard, the overlay style with its gallery and position, context awareness, the local
// engines (collapsed at first) and the consent to cloud transcription. Reads and changes the environment's model.
// Main actor.
struct DictationBasicsPanel {
    ui::State<bool> isPresentingOverlayGallery = false;
    ui::State<bool> showsLocalEngines = false;

    ui::View body() const;
    // Its two states are its own; the rest is read, and so followed, in its body.
    friend bool operator==(DictationBasicsPanel const&, DictationBasicsPanel const&) { return true; }
};

} // namespace lumora
