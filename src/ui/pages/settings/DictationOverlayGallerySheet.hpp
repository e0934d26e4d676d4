#pragma once

#include <functional>
#include <memory>

#include "overlay/DictationOverlayStyle.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class DictationLevelMeter;
class DictationOverlayState;
class LumoraModel;

// The gallery of the fifteen overlay styles: a live miniature of each, the current one marked; a press applies and
// saves the style and leaves the sheet open; the close button (and Escape) calls `onClose`. Reads the model from the
// environment. Main actor.
struct DictationOverlayGallerySheet {
    std::function<void()> onClose;

    ui::View body() const;
};

// What one tile of the gallery draws from, made the first time it is drawn and kept while the tile lives: its own
// preview sample and an idle meter, which is never fed and so never asks for a redraw.
class OverlayGalleryTileSample {
public:
    std::shared_ptr<DictationOverlayState> const& state(DictationOverlayStyle style);
    std::shared_ptr<DictationLevelMeter> const& meter(LumoraModel& model);

private:
    std::shared_ptr<DictationOverlayState> state_;
    std::shared_ptr<DictationLevelMeter> meter_;
};

// One tile: the style's miniature as a plain button, named by the style's title and described by its detail.
struct DictationOverlayGalleryTile {
    DictationOverlayStyle style = DictationOverlayStyle::classic;
    bool selected = false;
    ui::State<std::shared_ptr<OverlayGalleryTileSample>> sample { std::make_shared<OverlayGalleryTileSample>() };

    ui::View body() const;
    // A press redraws only the two tiles whose mark moves; the sample is the tile's own state.
    friend bool operator==(DictationOverlayGalleryTile const& a, DictationOverlayGalleryTile const& b)
    {
        return a.style == b.style && a.selected == b.selected;
    }
};

} // namespace lumora
