#pragma once

#include "platform/json/JsonEnum.hpp"

namespace lumora {

// Audio profile of the speaker. JSON: the case name; reading another text fails.
enum class VoiceProfile { speech, singing };

LUMORA_RAW_VALUE_ENUM(VoiceProfile, { { VoiceProfile::speech, "speech" }, { VoiceProfile::singing, "singing" } })

} // namespace lumora
