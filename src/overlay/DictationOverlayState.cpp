/*
 * Fills the overlay's state at creation and derives its status anew from the current phase,
 * shortcut and message at each call, so no cached copy can disagree with the fields.
 */
#include "overlay/DictationOverlayState.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

DictationOverlayState::DictationOverlayState(UserDefaults const& defaults)
    : DictationOverlayState(loadDictationOverlayStyle(defaults))
{
}

DictationOverlayState::DictationOverlayState(DictationOverlayStyle initialStyle)
    : style(*this, initialStyle)
{
}

std::shared_ptr<DictationOverlayState> DictationOverlayState::preview(DictationOverlayStyle style)
{
    // Phase and message keep their defaults, so the sample is listening with an empty message.
    auto state = std::make_shared<DictationOverlayState>(style);
    state->elapsed = 3;
    state->shortcut = "⌥Space";
    return state;
}

DictationOverlayStatus DictationOverlayState::status() const
{
    return DictationOverlayStatus::make(*phase, *shortcut, *message, uiLanguageCode());
}

DictationOverlayStatus DictationOverlayState::status(DictationOverlayStatus::TextLookup const& text) const
{
    return DictationOverlayStatus::make(*phase, *shortcut, *message, text);
}

} // namespace lumora
