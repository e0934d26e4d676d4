#pragma once

#include "platform/ui/View.hpp"

namespace lumora::components {

// A 1-point line tinted `hairline` across the width offered.
ui::View hairlineDivider();
// The full width on offer, content at the leading edge.
ui::View stretched(ui::View content);
// A text that grows downwards as far as it needs and is never cut across.
ui::View wrapping(ui::View text);
// A symbol in `size` and `weight`, coloured `accent`, centred in a square of `side` filled with `accent` at
// `fillOpacity` and rounded by `radius`; hidden from accessibility.
ui::View symbolTile(
    std::string const& symbol, double size, ui::FontWeight weight, double side, double fillOpacity, double radius);

} // namespace lumora::components
