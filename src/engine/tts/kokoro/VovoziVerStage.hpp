#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velquor {

// The stages of the acoustic pipeline, in execution order.
enum class VovoziVerStage { albert, postAlbert, alignment, prosody, noise, vocoder, tail };

inline constexpr std::array<VovoziVerStage, 7> allVovoziVerStages { VovoziVerStage::albert, VovoziVerStage::postAlbert,
    VovoziVerStage::alignment, VovoziVerStage::prosody, VovoziVerStage::noise, VovoziVerStage::vocoder,
    VovoziVerStage::tail };

// "albert", "postAlbert", ...
std::string_view rawValue(VovoziVerStage stage);
// Exact, case-sensitive.
std::optional<VovoziVerStage> vovoziVerStageFromRawValue(std::string_view raw);
// The stage's compiled model folder inside the variant's model folder ("KokoroAlbert.mlmodelc"...).
std::string_view bundleName(VovoziVerStage stage);

} // namespace velquor
