#pragma once

#include <nlohmann/json.hpp>

namespace lumora {

// How long the history and local data are kept. JSON: the case name.
enum class LocalRetentionMode { forever, twentyFourHours, never };

NLOHMANN_JSON_SERIALIZE_ENUM(LocalRetentionMode,
    { { LocalRetentionMode::forever, "forever" }, { LocalRetentionMode::twentyFourHours, "twentyFourHours" },
        { LocalRetentionMode::never, "never" } })

} // namespace lumora
