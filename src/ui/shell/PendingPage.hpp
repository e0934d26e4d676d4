#pragma once

#include <optional>
#include <string>

#include "platform/ui/View.hpp"
#include "ui/shell/Section.hpp"

namespace lumora {

// The page of a section whose own page is still to come: its title, symbol and what it will do (the palette's
// detail of the section), and a "page à venir" line. Nothing on it pretends to work.
struct PendingPage {
    Section section;
    std::optional<ui::View> accessory; // what of the page exists already, under its title

    ui::View body() const;
};

// "palette.detail." followed by the section's raw value.
std::string paletteDetailKey(Section section);

} // namespace lumora
