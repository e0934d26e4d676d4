#pragma once

#include <optional>
#include <string_view>

namespace velquor {

// Where the PocketTTS models run, which decides the model set they need.
enum class PocketTtsModelPlacement { gpu, ane, aneState };

// "gpu", "ane", "ane-state".
std::string_view rawValue(PocketTtsModelPlacement placement);
std::optional<PocketTtsModelPlacement> pocketTtsModelPlacementFromRaw(std::string_view raw);

} // namespace velquor
