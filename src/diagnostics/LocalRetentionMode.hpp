#pragma once

#include "platform/json/JsonEnum.hpp"

namespace lumora {

// How long the history and local data are kept. Raw value and JSON: the case name; reading another text fails.
enum class LocalRetentionMode { forever, twentyFourHours, never };

LUMORA_RAW_VALUE_ENUM(LocalRetentionMode,
    { { LocalRetentionMode::forever, "forever" }, { LocalRetentionMode::twentyFourHours, "twentyFourHours" },
        { LocalRetentionMode::never, "never" } })

} // namespace lumora
