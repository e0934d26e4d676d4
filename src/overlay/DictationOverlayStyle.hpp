#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "overlay/OverlayCorner.hpp"
#include "platform/ui/Geometry.hpp"

namespace lumora {

class UserDefaults;

// The fifteen looks of the dictation overlay; the raw value is the case name.
enum class DictationOverlayStyle {
    classic,
    compact,
    carte,
    barre,
    terminal,
    bulle,
    vague,
    pastille,
    halo,
    ligne,
    focus,
    minimal,
    discret,
    chrono,
    colonne,
};

std::span<DictationOverlayStyle const> allDictationOverlayStyles();
std::string_view rawValue(DictationOverlayStyle style);
std::optional<DictationOverlayStyle> dictationOverlayStyleFromRaw(std::string_view raw);
// Former stored names still read, with the style each now means.
std::span<std::pair<std::string_view, DictationOverlayStyle> const> dictationOverlayStyleLegacyNames();
// The style stored under "orvalin.overlay-style": an exact raw value, else a legacy name, else `classic`. Never
// fails and writes nothing back.
DictationOverlayStyle loadDictationOverlayStyle(UserDefaults const& defaults);

// Content size of the panel, in points.
ui::Size panelSize(DictationOverlayStyle style);
OverlayCorner corner(DictationOverlayStyle style);
// bulle and discret draw on the light surface; every other style on the dark one.
bool usesLightSurface(DictationOverlayStyle style);
// The narrow styles, whose status layout drops the detail, the divider and the timer.
bool usesCompactStatus(DictationOverlayStyle style);
// Catalog texts of "settings.overlay.<raw>" and "settings.overlay.<raw>.detail" in `language`.
std::string styleTitle(DictationOverlayStyle style, std::string_view language);
std::string styleDetail(DictationOverlayStyle style, std::string_view language);

// JSON: the raw value; an unknown name fails the read.
void to_json(nlohmann::json& json, DictationOverlayStyle style);
void from_json(nlohmann::json const& json, DictationOverlayStyle& style);

} // namespace lumora
