#pragma once

#include "platform/json/JsonEnum.hpp"

namespace lumora {

// Which engines a dictation may use. Raw value and JSON: the case name; reading another text fails.
enum class ASRProviderPreference { localOnly, automatic, cloudOnly };

LUMORA_RAW_VALUE_ENUM(ASRProviderPreference,
    { { ASRProviderPreference::localOnly, "localOnly" }, { ASRProviderPreference::automatic, "automatic" },
        { ASRProviderPreference::cloudOnly, "cloudOnly" } })

} // namespace lumora
