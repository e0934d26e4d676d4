/*
 * Maps the encoder precisions to their text names and back. Parsing walks the precisions array and
 * compares with rawValue, so a new precision must be added to both or it cannot be parsed.
 */
#include "engine/foundation/UnifiedEncoderPrecision.hpp"

#include <array>

namespace velquor {
namespace {

constexpr std::array<UnifiedEncoderPrecision, 2> precisions { UnifiedEncoderPrecision::int8,
    UnifiedEncoderPrecision::fp16 };

} // namespace

std::span<UnifiedEncoderPrecision const> allUnifiedEncoderPrecisions() { return precisions; }

std::string_view rawValue(UnifiedEncoderPrecision precision)
{
    return precision == UnifiedEncoderPrecision::fp16 ? "fp16" : "int8";
}

// The match is exact and case-sensitive: "fp16" is found, "FP16" gives none.
std::optional<UnifiedEncoderPrecision> unifiedEncoderPrecisionFromRaw(std::string_view raw)
{
    for (auto const precision : precisions) {
        if (rawValue(precision) == raw) {
            return precision;
        }
    }
    return std::nullopt;
}

} // namespace velquor
