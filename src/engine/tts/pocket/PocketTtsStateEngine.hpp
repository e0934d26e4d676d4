#pragma once

#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/coreml/MLState.hpp"
#include "runtime/AsyncLock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velquor {

// The two functions of the stateful flow model, opened over one compiled model; copies share them.
struct PocketTtsStateModels {
    std::shared_ptr<lumora::coreml::MLModel> prefill;
    std::shared_ptr<lumora::coreml::MLModel> generate;
};

// One session's flow-model state: every layer's key and value cache, kept in the model's own state buffers
// ("k_cache<i>", "v_cache<i>", float16, 512 positions of 1024 values), and the number of positions in use. The calls
// take turns, each for its whole run, so a snapshot never sees half of a prefill.
class PocketTtsStateEngine {
public:
    static constexpr std::int64_t capacity = 512;
    static constexpr std::int64_t valuesPerPosition = 1024;
    static constexpr std::int64_t bufferValues = capacity * valuesPerPosition;
    static constexpr std::int64_t prefillRows = 256;

    // Every buffer as raw float16 words in the buffer's row-major order, one entry per layer.
    struct Fp16Snapshot {
        std::vector<std::vector<std::uint16_t>> kBuffers;
        std::vector<std::vector<std::uint16_t>> vBuffers;
        float position = 0;

        Fp16Snapshot() = default;
        Fp16Snapshot(std::vector<std::vector<std::uint16_t>> k, std::vector<std::vector<std::uint16_t>> v, float at)
            : kBuffers(std::move(k))
            , vBuffers(std::move(v))
            , position(at)
        {
        }
        // A voice's stored float32 cache in this form. Throws PocketTTSError::processingFailed.
        Fp16Snapshot(PocketTtsVoiceCacheSnapshot const& voiceSnapshot, std::int64_t layerCount);
    };

    class StateError : public std::runtime_error {
    public:
        enum class Kind { stateBufferMismatch, unsupportedStateLayout, missingOutput };

        static StateError stateBufferMismatch(std::string name, std::int64_t expected, std::int64_t actual);
        static StateError unsupportedStateLayout(std::string name);
        static StateError missingOutput(std::string name);

        Kind kind() const noexcept { return kind_; }
        // The buffer's or the output's name.
        std::string const& name() const noexcept { return name_; }
        std::int64_t expected() const noexcept { return expected_; }
        std::int64_t actual() const noexcept { return actual_; }

    private:
        StateError(Kind kind, std::string name, std::int64_t expected, std::int64_t actual);

        Kind kind_;
        std::string name_;
        std::int64_t expected_;
        std::int64_t actual_;
    };

    // The state is made by the "generate" function; callers waiting for their turn resume on `executor`.
    PocketTtsStateEngine(PocketTtsStateModels models, std::int64_t layers, lumora::Executor& executor);
    PocketTtsStateEngine(PocketTtsStateEngine const&) = delete;
    PocketTtsStateEngine& operator=(PocketTtsStateEngine const&) = delete;

    float position() const;
    std::int64_t layers() const { return layers_; }

    // Writes layer by layer and stops at the first failure, the position unchanged then. Throws StateError, or
    // PocketTTSError::processingFailed when fewer than `layers` buffers are given.
    lumora::Task<void> restore(
        std::vector<std::vector<std::uint16_t>> kBuffers, std::vector<std::vector<std::uint16_t>> vBuffers, float at);
    // All-zero caches at position 0.
    lumora::Task<void> reset();
    lumora::Task<Fp16Snapshot> snapshot();

    // Writes `count` rows of 1024 values (`embeddings` back to back; missing values are zeros), up to 256 per call.
    // Throws PocketTTSError::processingFailed when the rows would pass position 512, before any model call.
    lumora::Task<void> prefill(std::vector<float> embeddings, std::int64_t count);
    // One step from the previous latent (or the start latent) and its noise: the next latent and the end-of-speech
    // logit. Throws processingFailed at position 512, or for fewer than 32 values in or out; StateError for a
    // missing output.
    lumora::Task<std::pair<std::vector<float>, float>> generate(std::vector<float> sequence, std::vector<float> latent);

    // The first `count` values of `tensor`, whatever its element type. Throws processingFailed when it has fewer.
    static std::vector<float> outputFloats(lumora::coreml::MLMultiArray const& tensor, std::int64_t count);

private:
    void writeStateBuffer(std::string const& name, std::span<std::uint16_t const> words);
    std::vector<std::uint16_t> readStateBuffer(std::string const& name) const;
    void setPosition(float at);

    PocketTtsStateModels models_;
    std::shared_ptr<lumora::coreml::MLState> mlState_;
    std::int64_t layers_;
    lumora::AsyncLock turn_;
    mutable std::mutex mutex_; // guards: position_
    float position_ = 0;
};

} // namespace velquor
