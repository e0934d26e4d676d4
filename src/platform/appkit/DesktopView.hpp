#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/accessibility/Accessibility.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora::appkit {

class SimulatedDesktop;

// The simulated desktop on the local page: its applications and their fields, which one is in front, the
// addresses it was asked to open, and the Fn key and extra mouse buttons, held and let go with the pointer. A
// secure field's text is never shown nor sent to the page. Follows every change of the desktop, which must
// outlive the view. Main thread only.
struct DesktopView {
    static constexpr int firstShownMouseButton = 2;
    static constexpr int lastShownMouseButton = 5;

    SimulatedDesktop* desktop = nullptr;
    ui::State<std::int64_t> shownChange = 0; // re-renders the view when the desktop changes

    ui::View body() const;

    // "L, P" or "L" (a caret): the selection a person types, in UTF-16 units; nothing for anything else.
    static std::optional<accessibility::Range> parseSelection(std::string const& text);
    static std::string selectionText(accessibility::Range range);
};

} // namespace lumora::appkit
