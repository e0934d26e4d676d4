#pragma once

#include <mutex>

#include "platform/events/KeyboardLayoutSource.hpp"

namespace lumora::events {

// The layouts of the simulated desktop over the main typing block (key codes 0 to 50): US ANSI and French AZERTY,
// switchable at run time, or none selected. Any thread.
class SimulatedKeyboardLayouts final : public KeyboardLayoutSource {
public:
    enum class Layout { none, usANSI, frenchAZERTY };

    explicit SimulatedKeyboardLayouts(Layout layout = Layout::usANSI);

    void select(Layout layout);
    Layout selected() const;

    std::optional<std::string> translate(KeyCode keyCode) const override;

private:
    mutable std::mutex mutex_; // guards: layout_
    Layout layout_;
};

} // namespace lumora::events
