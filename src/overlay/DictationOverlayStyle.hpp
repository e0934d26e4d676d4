#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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
// The style stored under "orvalin.overlay-style"; `classic` when none or unknown. Never fails.
DictationOverlayStyle loadDictationOverlayStyle(UserDefaults const& defaults);

// JSON: the raw value; an unknown name fails the read.
void to_json(nlohmann::json& json, DictationOverlayStyle style);
void from_json(nlohmann::json const& json, DictationOverlayStyle& style);

} // namespace lumora
