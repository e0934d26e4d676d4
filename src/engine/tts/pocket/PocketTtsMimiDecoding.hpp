#pragma once

#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace velquor::PocketTtsSynthesizer {

// The streaming decoder's carried state: every state input's current tensor, adopted from the last frame's outputs.
struct MimiState {
    std::map<std::string, ArrayPtr> tensors;
};

// Each state from "constants_bin/mimi_init_state/<name>.bin" (raw float32), zeros when the file is absent or of
// another size. Throws when a file exists but cannot be read.
std::map<std::string, ArrayPtr> loadMimiInitialState(
    std::filesystem::path const& repoDirectory, std::map<std::string, std::vector<std::int64_t>> const& stateShapes);

// The frame's 1920 samples; the state takes the decoder's state outputs. Throws PocketTTSError::processingFailed.
lumora::Task<std::vector<float>> decodeMimiFrame(std::vector<float> latent, MimiState& state, ModelPtr model,
    std::string audioOutput, std::vector<std::pair<std::string, std::string>> stateMapping);

// The first count values of any element type. Throws processingFailed when the tensor holds fewer.
std::vector<float> floatSamples(lumora::coreml::MLMultiArray const& tensor, std::int64_t count);

} // namespace velquor::PocketTtsSynthesizer
