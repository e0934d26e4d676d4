/*
 * Converts placements to their texts and back, with rawValue as the single source of the spelling.
 */
#include "engine/foundation/PocketTtsModelPlacement.hpp"

namespace velquor {

std::string_view rawValue(PocketTtsModelPlacement placement)
{
    switch (placement) {
    case PocketTtsModelPlacement::gpu:
        return "gpu";
    case PocketTtsModelPlacement::ane:
        return "ane";
    case PocketTtsModelPlacement::aneState:
        return "ane-state";
    }
    // Reached only by a value outside the enum.
    return "gpu";
}

std::optional<PocketTtsModelPlacement> pocketTtsModelPlacementFromRaw(std::string_view raw)
{
    // A new placement must be added to this list too, or its text is not recognized. Matching is
    // exact and case-sensitive.
    for (auto const placement :
        { PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::ane, PocketTtsModelPlacement::aneState }) {
        if (rawValue(placement) == raw) {
            return placement;
        }
    }
    return std::nullopt;
}

} // namespace velquor
