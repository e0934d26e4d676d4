/*
 * Declares the two encoder precisions, their conversions to and from text, and a hash that lets
 * them serve as keys in unordered containers.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace velquor {

// Which weights the unified recogniser's encoder bundle carries.
enum class UnifiedEncoderPrecision { int8, fp16 };

std::span<UnifiedEncoderPrecision const> allUnifiedEncoderPrecisions();
std::string_view rawValue(UnifiedEncoderPrecision precision);
std::optional<UnifiedEncoderPrecision> unifiedEncoderPrecisionFromRaw(std::string_view raw);

} // namespace velquor

template <>
struct std::hash<velquor::UnifiedEncoderPrecision> {
    std::size_t operator()(velquor::UnifiedEncoderPrecision precision) const noexcept
    {
        // Equal precisions share one name and so one hash, as unordered containers require.
        return std::hash<std::string_view> {}(velquor::rawValue(precision));
    }
};
