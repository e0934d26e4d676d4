/*
 * Maps each pipeline stage to its text id and to its model folder name, and finds the stage for a
 * given text id. The reverse search runs the stages through rawValue, so the ids are written down
 * in one place only.
 */
#include "engine/tts/kokoro/VovoziVerStage.hpp"

#include "engine/foundation/ModelNames+Synthesis.hpp"

#include <algorithm>

namespace velquor {

std::string_view rawValue(VovoziVerStage stage)
{
    switch (stage) {
    case VovoziVerStage::albert:
        return "albert";
    case VovoziVerStage::postAlbert:
        return "postAlbert";
    case VovoziVerStage::alignment:
        return "alignment";
    case VovoziVerStage::prosody:
        return "prosody";
    case VovoziVerStage::noise:
        return "noise";
    case VovoziVerStage::vocoder:
        return "vocoder";
    case VovoziVerStage::tail:
        return "tail";
    }
    // Reached only by a value outside the enumerators. Without a default case, a compiler can warn
    // when a new stage is missing here.
    return {};
}

// A linear search over the seven stages; unknown or empty text gives no stage.
std::optional<VovoziVerStage> vovoziVerStageFromRawValue(std::string_view raw)
{
    auto const found
        = std::ranges::find_if(allVovoziVerStages, [raw](VovoziVerStage each) { return rawValue(each) == raw; });
    if (found == allVovoziVerStages.end())
        return std::nullopt;
    return *found;
}

// The stage models are looked up by these names, which also appear in the modelNotLoaded error.
std::string_view bundleName(VovoziVerStage stage)
{
    namespace names = ModelNames::VovoziVer;
    switch (stage) {
    case VovoziVerStage::albert:
        return names::albert;
    case VovoziVerStage::postAlbert:
        return names::postAlbert;
    case VovoziVerStage::alignment:
        return names::alignment;
    case VovoziVerStage::prosody:
        return names::prosody;
    case VovoziVerStage::noise:
        return names::noise;
    case VovoziVerStage::vocoder:
        return names::vocoder;
    case VovoziVerStage::tail:
        return names::tail;
    }
    return {};
}

} // namespace velquor
