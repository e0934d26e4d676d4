// Records the predictions a Kokoro synthesis asks of its seven stages, and opens the stages for the runtime's own
// calls, so that a benchmark replays them beside the synthesis.
#pragma once

#include "engine/tts/kokoro/VovoziVerModelStore.hpp"
#include "engine/tts/kokoro/VovoziVerStage.hpp"

#include "RuntimeReplay.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumora::bench {

// The seven stages as the runtime's own caller opens them, a recorded call's model being its stage's index.
inline std::vector<RuntimeReplay::Model> runtimeStages(
    velquor::VovoziVerModelStore const& store, std::filesystem::path const& root)
{
    std::vector<RuntimeReplay::Model> models;
    for (auto const stage : velquor::allVovoziVerStages)
        models.push_back({ store.model(stage).get(), root / std::string(velquor::bundleName(stage)) / "model.onnx" });
    return models;
}

// Runs `work` with every stage wrapped to keep a packed copy of each input into `calls`, then puts the stages back.
template <typename Work>
inline void recordStages(velquor::VovoziVerModelStore& store, std::vector<RecordedCall>& calls, Work work)
{
    std::vector<std::shared_ptr<coreml::MLModel>> real;
    for (std::size_t index = 0; index < velquor::allVovoziVerStages.size(); ++index) {
        auto const stage = velquor::allVovoziVerStages[index];
        real.push_back(store.model(stage));
        store.useModelForTesting(stage, recordingModel(real.back(), index, calls));
    }
    work();
    for (std::size_t index = 0; index < real.size(); ++index)
        store.useModelForTesting(velquor::allVovoziVerStages[index], real[index]);
}

} // namespace lumora::bench
