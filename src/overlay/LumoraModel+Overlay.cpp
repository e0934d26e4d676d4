/*
 * Connects the model to the overlay controller and the scratchpad panel. Attaching replaces the
 * earlier links, and detaching runs the same path with nulls. The controller is held by plain
 * pointer, so detach before destroying it.
 */
#include "app/LumoraModel.hpp"

#include "account/AccountState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace lumora {

void LumoraModel::attachOverlays(DictationOverlayController* overlay, std::function<void()> openScratchpadPanel)
{
    mainExecutor().assertCurrent();
    overlayController_ = overlay;
    // Read before the move, which leaves the source function in an unspecified state.
    bool const opens = static_cast<bool>(openScratchpadPanel);
    openScratchpadPanel_ = std::move(openScratchpadPanel);
    // Dropped even when no overlay follows, so the previous controller gets no further style
    // changes.
    overlayStyleObserver_.reset();
    if (overlay) {
        // A loaded or restored library brings its style to the overlay at once.
        overlayStyleObserver_ = dictationOverlayStyle.changed().connect(
            [overlay](DictationOverlayStyle const& style) { overlay->setStyle(style); });
    }
    if (shortcutManager_) {
        // The weak handle makes the shortcut do nothing once the model is gone.
        std::weak_ptr<LumoraModel*> weak = overlaySelf_;
        shortcutManager_->onOpenScratchpad = !opens ? std::function<void()>() : [weak] {
            if (auto self = weak.lock()) {
                (*self)->openScratchpadFromShortcut();
            }
        };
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

void LumoraModel::openScratchpadFromShortcut()
{
    mainExecutor().assertCurrent();
    // Without an account email, notes are not reconciled and no panel opens.
    if (!account().accountEmail->has_value()) {
        return;
    }
    reconcileScratchpadNotes();
    showScratchpadPanel();
}

} // namespace lumora
