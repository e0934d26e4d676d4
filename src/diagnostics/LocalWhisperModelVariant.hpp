#pragma once

#include <nlohmann/json.hpp>

namespace lumora {

// Size of the local Whisper model. JSON: the case name.
enum class LocalWhisperModelVariant { fast, balanced, accurate };

NLOHMANN_JSON_SERIALIZE_ENUM(LocalWhisperModelVariant,
    { { LocalWhisperModelVariant::fast, "fast" }, { LocalWhisperModelVariant::balanced, "balanced" },
        { LocalWhisperModelVariant::accurate, "accurate" } })

} // namespace lumora
