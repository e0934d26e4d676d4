#pragma once

#include <nlohmann/json.hpp>

namespace lumora {

// Which engines a dictation may use. JSON: the case name.
enum class ASRProviderPreference { localOnly, automatic, cloudOnly };

NLOHMANN_JSON_SERIALIZE_ENUM(ASRProviderPreference,
    { { ASRProviderPreference::localOnly, "localOnly" }, { ASRProviderPreference::automatic, "automatic" },
        { ASRProviderPreference::cloudOnly, "cloudOnly" } })

} // namespace lumora
