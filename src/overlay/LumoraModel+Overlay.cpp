#include "app/LumoraModel.hpp"

#include "overlay/DictationOverlayController.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::attachOverlays(DictationOverlayController* overlay, std::function<void()> openScratchpadPanel)
{
    mainExecutor().assertCurrent();
    overlayController_ = overlay;
    openScratchpadPanel_ = std::move(openScratchpadPanel);
    overlayStyleObserver_.reset();
    if (overlay) {
        // A loaded or restored library brings its style to the overlay at once.
        overlayStyleObserver_ = dictationOverlayStyle.changed().connect(
            [overlay](DictationOverlayStyle const& style) { overlay->setStyle(style); });
    }
}

void LumoraModel::detachOverlays() { attachOverlays(nullptr, nullptr); }

void LumoraModel::showScratchpadPanel()
{
    mainExecutor().assertCurrent();
    if (openScratchpadPanel_) {
        openScratchpadPanel_();
    }
}

} // namespace lumora
