#pragma once

#include <memory>

#include "overlay/DictationOverlayState.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class DictationLevelMeter;

// Scale of the 136 × 40 thumbnail of a style: fits, never enlarged, no lower bound.
double thumbnailScale(DictationOverlayStyle style);
// Scale of a gallery card's miniature on a stage of `stage`: 22 points of margin, never enlarged, at least 0.4.
double stageScale(DictationOverlayStyle style, ui::Size stage);

// The small still picture of a style, rebuilt from a fresh sample at every redraw.
struct DictationOverlayStyleThumbnail {
    DictationOverlayStyle style;
    ui::View body() const;
};

// The live miniature on a gallery card's stage, scaled to the stage. It draws the same sample whether or not the card
// is chosen, so a moving mark leaves it as it is.
struct DictationOverlayMiniatureStage {
    DictationOverlayStyle style;
    std::shared_ptr<DictationOverlayState> state;
    std::shared_ptr<DictationLevelMeter> idleMeter;

    ui::View body() const;
    friend bool operator==(DictationOverlayMiniatureStage const&, DictationOverlayMiniatureStage const&) = default;
};

// A card of the style gallery: a live miniature on its stage, then the style's title and description.
struct DictationOverlayStylePreview {
    DictationOverlayStyle style;
    bool selected = false;
    std::shared_ptr<DictationOverlayState> state; // a preview sample, kept by the card
    std::shared_ptr<DictationLevelMeter> idleMeter; // never fed; none is an idle meter too

    ui::View body() const;
};

} // namespace lumora
