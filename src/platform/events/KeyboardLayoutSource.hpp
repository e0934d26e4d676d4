#pragma once

#include <optional>
#include <string>

#include "platform/events/InputEvent.hpp"

namespace lumora::events {

// The keyboard layout the user has selected, asked anew on every call so that a switch applies at once.
// Any thread.
class KeyboardLayoutSource {
public:
    virtual ~KeyboardLayoutSource() = default;

    // The text (UTF-8, at most 4 UTF-16 units) that the key types in the current layout with no modifier held, as
    // the layout writes it (not case-folded). Nothing when no layout is selected, when the layout has no such key,
    // and for a dead key, which on its own types nothing.
    virtual std::optional<std::string> translate(KeyCode keyCode) const = 0;
};

} // namespace lumora::events
