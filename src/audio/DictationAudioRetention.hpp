#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// How long retained dictation audio is kept. Encoded by raw value.
enum class DictationAudioRetention { never, twentyFourHours, sevenDays, thirtyDays, forever };

inline constexpr std::array<DictationAudioRetention, 5> allDictationAudioRetentions { DictationAudioRetention::never,
    DictationAudioRetention::twentyFourHours, DictationAudioRetention::sevenDays, DictationAudioRetention::thirtyDays,
    DictationAudioRetention::forever };

std::string_view rawValue(DictationAudioRetention retention);
// Nothing for an unknown raw value.
std::optional<DictationAudioRetention> dictationAudioRetention(std::string_view rawValue);
// The expiry window; nothing for `never` and `forever`.
std::optional<std::chrono::seconds> retentionWindow(DictationAudioRetention retention);
// The settings label. `never` answers its catalog key, "settings.dictationAudio.never", for the caller to look up.
std::string title(DictationAudioRetention retention);

void to_json(nlohmann::json& json, DictationAudioRetention retention);
// An unknown raw value throws json::JsonDecodeError.
void from_json(nlohmann::json const& json, DictationAudioRetention& retention);

} // namespace lumora
