#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "platform/ui/Environment.hpp"
#include "platform/ui/Geometry.hpp"

namespace lumora::ui {

// What a page says about the browser window that shows it: the viewport in CSS pixels, the browser's colour
// scheme, its reduce-motion setting, and whether the page has the keyboard focus and is visible.
struct PageReport {
    Size viewport;
    ColorScheme scheme = ColorScheme::light;
    bool reduceMotion = false;
    bool focused = false;
    bool visible = true;
    friend bool operator==(PageReport const&, PageReport const&) = default;
};

// The report a page posted, or nothing when a field is missing or of the wrong type, or a size is not a number of
// pixels from 1 to kMaximumViewport. A scheme other than "dark" is light.
inline constexpr double kMaximumViewport = 16384;
std::optional<PageReport> pageReportFrom(nlohmann::json const& body);

} // namespace lumora::ui
