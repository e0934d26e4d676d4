#pragma once

#include "platform/ui/View.hpp"

namespace lumora {

// The one container look of the main window: content padded by 22 points on a rounded, bordered, shadowed card.
// A highlighted card is a coral wash instead of the card surface, with a coral border and a stronger shadow.
// The card sets no frame; its colours resolve in the appearance it is drawn in.
struct CardSurface {
    ui::View content;
    bool highlighted = false;

    ui::View body() const;
};

ui::View workspaceCard(ui::View content, bool highlighted = false);

} // namespace lumora
