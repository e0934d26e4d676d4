#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"
#include "engine/tts/pocket/PocketTtsLanguage.hpp"
#include "engine/tts/pocket/PocketTtsMimiDecoding.hpp"
#include "engine/tts/pocket/PocketTtsStateEngine.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"
#include "engine/tts/pocket/SeededRNG.hpp"
#include "runtime/ChunkStream.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velquor {

class PocketTtsModelStore;
class PocketTtsSession;

namespace PocketTtsSynthesizer {

struct AudioFrame {
    std::vector<float> samples;
    std::int64_t frameIndex = 0;
    std::int64_t chunkIndex = 0;
    std::int64_t chunkCount = 0;
    std::optional<std::int64_t> utteranceIndex;
};

// The flow-LM input [1, 1, 32] holding the first 32 values.
ArrayPtr makeBosSequence(std::span<float const> values);
ArrayPtr makeNaNSequence();
// [32] holding the first 32 values of the BOS embedding.
ArrayPtr makeBosEmbedding(std::span<float const> bosEmbedding);

// One uniform draw in [0, 1] in steps of 2^-24, unbiased.
float uniformDraw(SeededRNG& rng);
// 32 Gaussian values scaled by the square root of `temperature`, as the flow decoder and the state step take them.
std::vector<float> drawNoise(SeededRNG& rng, float temperature);

// The frame latent of the fused flow decoder, whatever the element type of its output.
lumora::Task<std::vector<float>> runFlowDecoder(
    ArrayPtr transformerOut, ModelPtr model, SeededRNG& rng, float temperature);

// A started session for `voiceData`; `context` is the model store the call reads, its absence an error. Classic
// placements condition the voice now, the state placement at the first chunk.
lumora::Task<std::shared_ptr<PocketTtsSession>> makeSession(PocketTtsModelStore* context, PocketTtsVoiceData voiceData,
    float temperature, std::optional<std::uint64_t> seed, PocketTtsLanguage language, lumora::Executor& executor);
// The classic placements' session; `numberUtterances` off leaves the frames' utterance index absent, as a synthesis of
// one text gives them.
lumora::Task<std::shared_ptr<PocketTtsSession>> makeClassicSession(PocketTtsModelStore& store,
    PocketTtsVoiceData voiceData, float temperature, std::optional<std::uint64_t> seed, PocketTtsLanguage language,
    int maxTokensPerChunk, bool numberUtterances, lumora::Executor& executor);
lumora::Task<std::shared_ptr<PocketTtsSession>> makeStateSession(PocketTtsModelStore* context,
    PocketTtsVoiceData voiceData, float temperature, std::optional<std::uint64_t> seed, PocketTtsLanguage language,
    int maxTokensPerChunk, lumora::Executor& executor);

} // namespace PocketTtsSynthesizer

// Texts in, one ordered stream of audio frames out. Its generation task runs on the executor given and holds the
// session while it runs; a caller ends it with finish(), cancel() or by cancelling the reader of frames().
class PocketTtsSession : public std::enable_shared_from_this<PocketTtsSession> {
public:
    using AudioFrame = PocketTtsSynthesizer::AudioFrame;
    using ModelPtr = PocketTtsSynthesizer::ModelPtr;

    struct Common {
        explicit Common(PocketTtsConstantsBundle bundle)
            : constants(std::move(bundle))
        {
        }

        PocketTtsConstantsBundle constants;
        ModelPtr mimiModel;
        PocketTtsMimiKeys mimiKeys;
        PocketTtsSynthesizer::MimiState mimiState;
        PocketTtsSynthesizer::ArrayPtr bosEmb;
        float temperature = 0;
        PocketTtsLanguage language = PocketTtsLanguage::english;
        int maxTokensPerChunk = 50;
        bool numberUtterances = true;
        std::uint64_t seed = 0;
    };
    struct Classic {
        ModelPtr condModel;
        ModelPtr condPrefillModel;
        bool useCondPrefill = false;
        ModelPtr stepModel;
        ModelPtr flowModel;
        std::optional<PocketTtsLayerKeys> condLayerKeys;
        std::optional<PocketTtsLayerKeys> condPrefillLayerKeys;
        std::optional<PocketTtsLayerKeys> flowlmLayerKeys;
        std::optional<PocketTtsSynthesizer::KVCacheState> voiceKVSnapshot;
    };

    // Not started: the creator calls start().
    static std::shared_ptr<PocketTtsSession> classic(Common common, Classic classic, lumora::Executor& executor);
    static std::shared_ptr<PocketTtsSession> state(
        Common common, PocketTtsStateModels models, PocketTtsVoiceData voiceData, lumora::Executor& executor);
    ~PocketTtsSession();
    PocketTtsSession(PocketTtsSession const&) = delete;
    PocketTtsSession& operator=(PocketTtsSession const&) = delete;

    // Single reader. Ends normally after finish() or cancel(), with the error of a failed chunk.
    lumora::ChunkStream<AudioFrame>& frames() { return frames_; }
    // Never waits; ignored after finish() or cancel().
    void enqueue(std::string text);
    void finish();
    // Returns once the generation task has ended (the step in progress completes first) and frames() with it.
    lumora::Task<void> cancel();
    // The first half of cancel(), without the wait: generation stops at its next text, chunk or step.
    void requestCancel();
    // Returns once the generation task has ended, however it ended.
    lumora::Task<void> finished();

    void start();

    bool useCondPrefill() const { return classic_.useCondPrefill; }
    ModelPtr condPrefillModel() const { return classic_.condPrefillModel; }
    bool isStateMode() const { return stateModels_.has_value(); }
    std::int64_t voicePosition() const;
    std::array<std::uint64_t, 4> rngState() const;

private:
    PocketTtsSession(Common common, lumora::Executor& executor);

    static lumora::Task<void> runLoop(std::shared_ptr<PocketTtsSession> self);
    lumora::Task<void> generateChunk(PocketTtsSynthesizer::TextChunk chunk, std::int64_t chunkIndex,
        std::int64_t chunkCount, std::int64_t utteranceIndex);
    PocketTtsStateEngine& stateEngine();
    lumora::Task<PocketTtsStateEngine::Fp16Snapshot> stateVoiceSnapshot(PocketTtsStateEngine& engine);
    bool cancelRequested() const { return cancelRequested_.load(); }

    AppLogger logger_ { "com.velquor.tts", "PocketTtsSession" };
    lumora::Executor& executor_;
    lumora::ChunkStream<std::string> texts_;
    lumora::ChunkStream<AudioFrame> frames_;
    Common common_;
    Classic classic_;
    std::optional<PocketTtsStateModels> stateModels_;
    std::optional<PocketTtsVoiceData> stateVoiceData_;
    std::atomic<bool> cancelRequested_ { false };
    mutable std::mutex mutex_; // guards: generationTask_, rng_, stateEngine_, stateSnapshot_
    lumora::TaskHandle generationTask_;
    SeededRNG rng_;
    std::unique_ptr<PocketTtsStateEngine> stateEngine_;
    std::optional<PocketTtsStateEngine::Fp16Snapshot> stateSnapshot_;
};

} // namespace velquor
