#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/supertonic3/Supertonic3ModelStore.hpp"
#include "engine/tts/supertonic3/Supertonic3Synthesizer.hpp"
#include "engine/tts/supertonic3/Supertonic3Types.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// The Supertonic-3 synthesiser: brings the models up, speaks a whole text chunk by chunk with silence between the
// chunks, and releases the models. Every call may run from any thread; a synthesis works on the synthesiser it found
// at its start, so a clean-up meanwhile makes it fail with notInitialized at its next stage.
class Supertonic3Manager {
public:
    explicit Supertonic3Manager(std::optional<std::filesystem::path> directory = std::nullopt,
        lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::all,
        Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaults(),
        Supertonic3RandomBits randomBits = systemRandomBits());

    // A manager over `cacheDirectory`, initialised; the initialisation's error passes unchanged.
    static lumora::Task<std::shared_ptr<Supertonic3Manager>> downloadAndCreate(
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::all,
        Supertonic3VectorEstimator vectorEstimator = Supertonic3VectorEstimator::defaults());

    bool isAvailable() const;
    // Loads the models and the indexer; nothing when already initialised. Throws the store's errors or
    // Supertonic3Error::unicodeIndexerLoadFailed, leaving the manager uninitialised.
    lumora::Task<void> initialize();

    struct Result {
        std::vector<float> samples;
        float duration = 0;
    };
    // Throws Supertonic3Error (notInitialized, emptyText, a chunk's error) or std::invalid_argument for a silence
    // whose samples are not a finite 32-bit number.
    lumora::Task<Result> synthesize(std::string text, std::string language, Supertonic3VoiceStyle style,
        std::int64_t totalSteps = Supertonic3Constants::defaultTotalSteps,
        float speed = Supertonic3Constants::defaultSpeed,
        float silenceDuration = Supertonic3Constants::defaultSilenceDuration);
    lumora::Task<void> cleanup();

private:
    AppLogger logger_ { "Supertonic3Manager" };
    std::optional<std::filesystem::path> directory_;
    lumora::coreml::MLComputeUnits computeUnits_;
    Supertonic3VectorEstimator vectorEstimatorOption_;
    Supertonic3RandomBits randomBits_;
    mutable std::mutex mutex_;
    // guarded by mutex_: store_, synthesizer_
    std::shared_ptr<Supertonic3ModelStore> store_;
    std::optional<Supertonic3Synthesizer> synthesizer_;
};

} // namespace velquor
