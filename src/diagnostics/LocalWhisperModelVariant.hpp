#pragma once

#include <string>
#include <string_view>

#include "platform/json/JsonEnum.hpp"

namespace lumora {

// Size of the local Whisper model. Raw value and JSON: the case name; reading another text fails.
enum class LocalWhisperModelVariant { fast, balanced, accurate };

LUMORA_RAW_VALUE_ENUM(LocalWhisperModelVariant,
    { { LocalWhisperModelVariant::fast, "fast" }, { LocalWhisperModelVariant::balanced, "balanced" },
        { LocalWhisperModelVariant::accurate, "accurate" } })

// "whisper.quality." followed by the raw value.
std::string_view titleKey(LocalWhisperModelVariant variant);
// The catalog text of titleKey in the interface language, looked up at each call.
std::string title(LocalWhisperModelVariant variant);

} // namespace lumora
