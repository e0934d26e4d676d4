#pragma once

#include "engine/foundation/Repo.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace velquor {

// The Kokoro language variants: one staged pipeline, each with its own model folder, default voice and voice layout.
enum class VovoziVerVariant { english, mandarin, japanese };

inline constexpr std::array<VovoziVerVariant, 3> allVovoziVerVariants { VovoziVerVariant::english,
    VovoziVerVariant::mandarin, VovoziVerVariant::japanese };

// "english", "mandarin", "japanese".
std::string_view rawValue(VovoziVerVariant variant);
// Exact, case-sensitive, untrimmed.
std::optional<VovoziVerVariant> vovoziVerVariantFromRawValue(std::string_view raw);
Repo repo(VovoziVerVariant variant);
std::string_view defaultVoice(VovoziVerVariant variant);
// Whether the variant's voice packs lie in a "voices" folder of its model folder.
bool useVoicesSubdir(VovoziVerVariant variant);

} // namespace velquor

template <>
struct std::hash<velquor::VovoziVerVariant> {
    std::size_t operator()(velquor::VovoziVerVariant variant) const noexcept
    {
        return std::hash<std::string_view> {}(velquor::rawValue(variant));
    }
};
