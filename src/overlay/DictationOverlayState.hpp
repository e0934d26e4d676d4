#pragma once

#include <functional>
#include <memory>
#include <string>

#include "overlay/DictationOverlayStatus.hpp"
#include "overlay/DictationOverlayStyle.hpp"
#include "platform/ui/Observable.hpp"

namespace lumora {

// What one overlay draws, and what its stop and cancel buttons do. Main actor only.
class DictationOverlayState final : public ui::Observable {
public:
    // The style stored in `defaults`; every other field at its initial value.
    explicit DictationOverlayState(UserDefaults const& defaults);
    explicit DictationOverlayState(DictationOverlayStyle style);

    // A still sample for the style gallery: three seconds into a listening dictation of "⌥Space".
    static std::shared_ptr<DictationOverlayState> preview(DictationOverlayStyle style);

    ui::Published<int> elapsed { *this, 0 }; // seconds
    ui::Published<DictationOverlayStyle> style;
    ui::Published<std::string> shortcut { *this, {} };
    ui::Published<DictationOverlayPhase> phase { *this, DictationOverlayPhase::listening };
    ui::Published<std::string> message { *this, {} };
    std::function<void()> onStop = [] {};
    std::function<void()> onCancel = [] {};

    // Computed afresh on every read, in the interface language.
    DictationOverlayStatus status() const;
    DictationOverlayStatus status(DictationOverlayStatus::TextLookup const& text) const;
};

} // namespace lumora
