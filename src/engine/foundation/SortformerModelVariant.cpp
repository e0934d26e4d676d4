/*
 * Maps Sortformer precisions and variants to the fixed strings used for their folders and model
 * names, and parses a precision back from its text.
 */
#include "engine/foundation/SortformerModelVariant.hpp"

#include <array>

namespace velquor::ModelNames::Sortformer {
namespace {

// A new Variant must be added here as well as to the switch in name(), or allVariants() would
// leave it out.
constexpr std::array<Variant, 7> sortformerVariants { Variant::fastV2, Variant::fastV2_1, Variant::balancedV2,
    Variant::balancedV2_1, Variant::highContextV2, Variant::highContextV2_1, Variant::efficientV2_1 };

} // namespace

std::string_view rawValue(ModelPrecision precision)
{
    return precision == ModelPrecision::palettized ? "palettized" : "fp16";
}

std::optional<ModelPrecision> modelPrecisionFromRaw(std::string_view raw)
{
    // Parsing reuses rawValue(), so both directions share one spelling; the match is exact and
    // unknown text gives none.
    for (auto const precision : { ModelPrecision::fp16, ModelPrecision::palettized }) {
        if (rawValue(precision) == raw) {
            return precision;
        }
    }
    return std::nullopt;
}

std::string_view subdirectory(ModelPrecision precision)
{
    return precision == ModelPrecision::palettized ? "v3/palettized" : "v3/fp16";
}

std::span<Variant const> allVariants() { return sortformerVariants; }

std::string_view name(Variant variant)
{
    switch (variant) {
    case Variant::fastV2:
        return "Sortformer_v2";
    case Variant::fastV2_1:
        return "Sortformer_v2.1";
    case Variant::balancedV2:
        return "SortformerNvidiaLow_v2";
    case Variant::balancedV2_1:
        return "SortformerNvidiaLow_v2.1";
    case Variant::highContextV2:
        return "SortformerNvidiaHigh_v2";
    case Variant::highContextV2_1:
        return "SortformerNvidiaHigh_v2.1";
    case Variant::efficientV2_1:
        return "SortformerEfficient_v2.1";
    }
    // Reached only for a value that is no declared variant, which then gets the fastV2_1 name.
    return "Sortformer_v2.1";
}

} // namespace velquor::ModelNames::Sortformer
