#pragma once

#include "engine/asr/BundleHub.hpp"
#include "engine/foundation/ANEMemoryOptimizer.hpp"
#include "engine/foundation/SortformerConfig.hpp"
#include "engine/foundation/SystemInfo.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// The streaming Sortformer model with its six input arrays, made once and refilled by every run. Copies share the
// arrays, so the owner runs one chunk at a time.
struct SortformerModels {
    // The streaming geometry the model was exported with, from its metadata.
    struct EmbeddedConfig {
        std::int64_t chunkLen = 0;
        std::int64_t chunkLeftContext = 0;
        std::int64_t chunkRightContext = 0;
        std::int64_t fifoLen = 0;
        std::int64_t spkcacheLen = 0;

        friend bool operator==(EmbeddedConfig const&, EmbeddedConfig const&) = default;
    };

    struct MainModelOutput {
        // Cache rows, FIFO rows, then chunk rows, `numSpeakers` values a row.
        std::vector<float> predictions;
        // `preEncoderDims` values a chunk row.
        std::vector<float> chunkEmbeddings;
        std::int64_t chunkLength = 0;
    };

    // Throws the error of makeAlignedDiarizerArray when an array cannot be made.
    SortformerModels(
        SortformerConfig const& config, std::shared_ptr<lumora::coreml::MLModel> main, double compilationDuration);

    // None unless the metadata holds all five keys as whole decimal numbers.
    std::optional<EmbeddedConfig> embeddedConfig() const;

    // Every size comes from the bundle's arrays; longer lists are cut, shorter ones zero-padded. Throws
    // SortformerError::inferenceFailed naming the first output missing (probabilities, valid rows, embeddings) and
    // the platform's prediction errors unchanged.
    MainModelOutput runMainModel(std::span<float const> chunk, std::int64_t chunkLength,
        std::span<float const> spkcache, std::int64_t spkcacheLength, std::span<float const> fifo,
        std::int64_t fifoLength, SortformerConfig const& config) const;

    // CPU only for an fp16 high-context variant on a machine with less than 8 GiB (with a warning), else all.
    static lumora::coreml::MLComputeUnits recommendedComputeUnits(
        SortformerConfig const& config, SystemInfo::Sources const& sources = {});
    // Low-precision accumulation allowed; CPU and Neural Engine when the environment holds "CI" (any value), else all.
    static lumora::coreml::MLModelConfiguration defaultConfiguration();

    // Throws SortformerError::modelLoadFailed for a configuration without a variant or a result without the model;
    // the hub's errors pass unchanged after its one recovery.
    static lumora::Task<SortformerModels> loadFromHuggingFace(SortformerConfig config,
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        std::optional<lumora::coreml::MLComputeUnits> computeUnits = std::nullopt,
        DownloadProgressHandler progressHandler = {}, BundleHub hub = BundleHub::standard(),
        lumora::Clock const& clock = lumora::SystemClock::shared());
    // Compiles the model file on every load; the platform's errors pass unchanged.
    static lumora::Task<SortformerModels> load(SortformerConfig config, std::filesystem::path mainModelPath,
        std::optional<lumora::coreml::MLComputeUnits> computeUnits = std::nullopt,
        lumora::Clock const& clock = lumora::SystemClock::shared());

    std::shared_ptr<lumora::coreml::MLModel> mainModel;
    double compilationDuration;
    std::shared_ptr<ANEMemoryOptimizer> memoryOptimizer;
    std::shared_ptr<lumora::coreml::MLMultiArray> chunkArray;
    std::shared_ptr<lumora::coreml::MLMultiArray> chunkLengthArray;
    std::shared_ptr<lumora::coreml::MLMultiArray> fifoArray;
    std::shared_ptr<lumora::coreml::MLMultiArray> fifoLengthArray;
    std::shared_ptr<lumora::coreml::MLMultiArray> spkcacheArray;
    std::shared_ptr<lumora::coreml::MLMultiArray> spkcacheLengthArray;
};

} // namespace velquor
