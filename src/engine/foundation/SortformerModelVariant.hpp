#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velquor::ModelNames::Sortformer {

// Weight precision of a Sortformer model file; each has its own folder.
enum class ModelPrecision { fp16, palettized };

std::string_view rawValue(ModelPrecision precision);
std::optional<ModelPrecision> modelPrecisionFromRaw(std::string_view raw);
// "v3/fp16" or "v3/palettized".
std::string_view subdirectory(ModelPrecision precision);

// The published streaming Sortformer models.
enum class Variant {
    fastV2,
    fastV2_1,
    balancedV2,
    balancedV2_1,
    highContextV2,
    highContextV2_1,
    efficientV2_1,
};

std::span<Variant const> allVariants();
// The model's base name, such as "Sortformer_v2.1".
std::string_view name(Variant variant);

} // namespace velquor::ModelNames::Sortformer
