#pragma once

#include <nlohmann/json.hpp>

namespace lumora {

// Audio profile of the speaker. JSON: the case name.
enum class VoiceProfile { speech, singing };

NLOHMANN_JSON_SERIALIZE_ENUM(VoiceProfile, { { VoiceProfile::speech, "speech" }, { VoiceProfile::singing, "singing" } })

} // namespace lumora
