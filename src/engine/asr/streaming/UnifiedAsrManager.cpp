/*
 * Transcribes a recording as a whole rather than while it grows. appendAudio only buffers; finish
 * takes the buffer and has transcribeHeld cut it into overlapping windows, decode each on its own,
 * merge the token lists and turn the ids into text. transcribe runs the same path on the caller's
 * samples and leaves the buffer and last transcript alone. operationLock_ covers the models for a
 * whole operation, fieldMutex_ the buffer, transcript, callback and configuration for short
 * accesses.
 */
#include "engine/asr/streaming/UnifiedAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/ChunkProcessor.hpp"
#include "engine/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/detail/LockHandOff.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/Repo.hpp"
#include "platform/coreml/MLModel.hpp"

#include <algorithm>
#include <cmath>

namespace velquor {
namespace {

namespace unifiedFiles = ModelNames::ParakeetUnified;

} // namespace

// layout_ is only stored here; loadFrom validates it.
UnifiedAsrManager::UnifiedAsrManager(std::optional<lumora::coreml::MLModelConfiguration> configuration,
    UnifiedConfig config, UnifiedEncoderPrecision encoderPrecision, lumora::Executor* executor)
    : executor_(executor != nullptr ? *executor : detail::streamingLockHandOffPool())
    , logger_("UnifiedOffline")
    , config_(config)
    , encoderPrecision_(encoderPrecision)
    , layout_ { config }
    , operationLock_(executor_)
    , mlConfiguration_(configuration ? *configuration : StreamingUnifiedAsrManager::defaultConfiguration())
{
}

UnifiedAsrManager::~UnifiedAsrManager() = default;

lumora::coreml::MLModelConfiguration UnifiedAsrManager::mlConfiguration() const
{
    std::lock_guard const lock(fieldMutex_);
    return mlConfiguration_;
}

// Takes effect at the next load, because loadFrom reads the configuration and models already
// loaded keep theirs.
void UnifiedAsrManager::setMlConfiguration(lumora::coreml::MLModelConfiguration configuration)
{
    std::lock_guard const lock(fieldMutex_);
    mlConfiguration_ = std::move(configuration);
}

// Depends on the precision alone: unlike the streaming encoder's name, it carries no context
// suffix.
std::string UnifiedAsrManager::encoderFile() const
{
    return std::string(unifiedFiles::offlineEncoderFile(encoderPrecision_));
}

std::string UnifiedAsrManager::displayName() const { return "Parakeet Unified 0.6B (offline 15s batch)"; }

// operationLock_ is held through download and load. setMlConfiguration takes only fieldMutex_, so
// calling it here cannot block on the lock already held.
lumora::Task<void> UnifiedAsrManager::loadModels(std::optional<std::filesystem::path> modelsFolder,
    std::optional<lumora::coreml::MLModelConfiguration> configuration, DownloadProgressHandler progressHandler)
{
    auto guard = co_await operationLock_.acquire();
    if (configuration) {
        setMlConfiguration(*configuration);
    }
    auto const base = modelsFolder ? *modelsFolder : MLModelConfigurationUtils::defaultModelsDirectory();
    auto const repositoryFolder = base / folderName(Repo::parakeetUnified);
    co_await fetchUnifiedRepositoryUnlessComplete(logger_, base, repositoryFolder, encoderFile(),
        encoderPrecision_ == UnifiedEncoderPrecision::fp16 ? "offline-fp16" : "offline", false,
        std::move(progressHandler), "Using cached Parakeet Unified offline models at ",
        "Downloading Parakeet Unified offline models to ");
    co_await loadFrom(repositoryFolder);
}

lumora::Task<void> UnifiedAsrManager::loadModels() { return loadModels(std::nullopt, std::nullopt, {}); }

lumora::Task<void> UnifiedAsrManager::loadModels(std::filesystem::path folder)
{
    auto guard = co_await operationLock_.acquire();
    co_await loadFrom(std::move(folder));
}

lumora::Task<void> UnifiedAsrManager::loadFrom(std::filesystem::path folder)
{
    logger_.info("Loading Parakeet Unified offline CoreML models from " + folder.string() + "...");
    // Checked first, so a rejected layout costs no model loading and leaves models_ as it was.
    layout_.validate();
    // The window is 15 s of samples: 240000 at 16000 Hz.
    models_ = loadUnifiedModelSet(folder, { encoderFile(), encoderPrecision_, config_, config_.sampleRate * 15 },
        mlConfiguration(),
        [this](auto const& path, auto const& configuration) { return loadModel(path, configuration); });
    logger_.info("Parakeet Unified offline models loaded (15 s window, 2 s overlap).");
    co_return;
}

std::shared_ptr<lumora::coreml::MLModel> UnifiedAsrManager::loadModel(
    std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration)
{
    return lumora::coreml::MLModel::load(path, configuration);
}

// Takes the samples by value: they live in the coroutine's frame while it waits, and
// transcribeHeld gets a span into them.
lumora::Task<std::string> UnifiedAsrManager::transcribe(std::vector<float> samples)
{
    auto guard = co_await operationLock_.acquire();
    co_return co_await transcribeHeld(samples);
}

// Not a coroutine: the buffer is converted before the call returns, so it need not outlive the
// call, and a conversion error is thrown by the call itself, not by the await.
lumora::Task<std::string> UnifiedAsrManager::transcribe(lumora::audio::AudioPCMBuffer const& buffer)
{
    return transcribe(audioConverter_.resampleBuffer(buffer));
}

// The caller holds operationLock_ and keeps the samples alive and unchanged until the task is
// done, since only a span is passed.
lumora::Task<std::string> UnifiedAsrManager::transcribeHeld(std::span<float const> samples)
{
    if (!models_.tokenizer) {
        throw ASRError::notInitialized();
    }
    auto const total = static_cast<std::int64_t>(samples.size());
    auto const starts = layout_.windowStarts(total);
    if (starts.empty()) {
        co_return "";
    }
    std::vector<std::vector<ChunkToken>> windows;
    windows.reserve(starts.size());
    for (auto const start : starts) {
        // One after another, as all windows share one decoder. The last is cut at the end: with
        // 400000 samples and 240000-sample windows, a start of 208000 ends at 400000, not 448000.
        windows.push_back(
            co_await transcribeWindow(samples, start, std::min(total, start + layout_.batchWindowSamples())));
    }
    auto const tokenizer = models_.tokenizer;
    auto const& vocabulary = tokenizer->vocabulary();
    // Only the overlap matters to the merge and the seam repair; the samples are never read through the processor.
    ChunkProcessor const processor(std::make_shared<ArrayAudioSampleSource>(std::vector<float> {}), total,
        AppLogger("ChunkProcessor"), 2.0, 1280, 0);
    auto merged = processor.mergeChunkLists(windows, vocabulary);
    // A single window has no seam to join, so the case-variant pass is run for it explicitly.
    if (windows.size() == 1) {
        merged = processor.removeCaseVariantDuplicates(std::move(merged), vocabulary);
    }
    std::vector<std::int64_t> ids;
    ids.reserve(merged.size());
    for (auto const& token : merged) {
        ids.push_back(token.tokenId);
    }
    co_return tokenizer->decode(ids);
}

// Decodes the samples from start up to end and returns tokens with frames counted from the start
// of the recording.
lumora::Task<std::vector<ChunkToken>> UnifiedAsrManager::transcribeWindow(
    std::span<float const> samples, std::int64_t start, std::int64_t end)
{
    // transcribeHeld has checked only the tokenizer, so the parts used here are checked before
    // they are dereferenced.
    if (!models_.melFrontEnd || !models_.encoder || !models_.rnntDecoder) {
        throw ASRError::notInitialized();
    }
    std::vector<float> audio(static_cast<std::size_t>(models_.melFrontEnd->windowSamples), 0.0F);
    // The buffer has the model's fixed length and starts as silence; the min keeps the copy inside
    // it, and a shorter window keeps its silent tail.
    auto const valid = std::min<std::int64_t>(end - start, static_cast<std::int64_t>(audio.size()));
    std::copy_n(samples.begin() + start, valid, audio.begin());
    auto const encoded = co_await encodeUnifiedWindow(models_, std::move(audio), valid);
    // Every window from the decoder's initial state: windows share no state, only their seams are joined.
    models_.rnntDecoder->reset();
    // All valid frames are decoded, with no look-ahead held back. The offset puts tokens of
    // different windows on one time scale for the merge: a start of 204800 with 1280 samples per
    // frame gives 160.
    auto const emissions
        = models_.rnntDecoder->decode(*encoded.encoder, 0, encoded.validFrames, start / config_.frameSamples);
    std::vector<ChunkToken> tokens;
    tokens.reserve(emissions.size());
    for (auto const& emission : emissions) {
        tokens.push_back(ChunkToken { emission.token, emission.frame, emission.prob, 0 });
    }
    co_return tokens;
}

void UnifiedAsrManager::appendAudio(lumora::audio::AudioPCMBuffer const& buffer)
{
    auto samples = audioConverter_.resampleBuffer(buffer);
    // One non-finite sample would fail every finish of this stream.
    if (!std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); })) {
        throw ASRError::invalidAudioData();
    }
    // Reached only when every sample is finite, so a buffer goes in whole or not at all.
    std::lock_guard const lock(fieldMutex_);
    bufferedSamples_.insert(bufferedSamples_.end(), samples.begin(), samples.end());
}

// Only checks that the models are loaded; the buffered audio waits for finish.
lumora::Task<void> UnifiedAsrManager::processBufferedAudio()
{
    auto guard = co_await operationLock_.acquire();
    if (!models_.complete()) {
        throw ASRError::notInitialized();
    }
}

// Empties the buffer on success, so another call covers only audio appended since.
lumora::Task<std::string> UnifiedAsrManager::finish()
{
    auto guard = co_await operationLock_.acquire();
    if (!models_.complete()) {
        throw ASRError::notInitialized();
    }
    // Taken out rather than copied: a long recording is held once. Audio appended meanwhile lands behind it.
    std::vector<float> taken;
    {
        std::lock_guard const lock(fieldMutex_);
        taken.swap(bufferedSamples_);
    }
    std::string text;
    try {
        text = co_await transcribeHeld(taken);
    } catch (...) {
        std::lock_guard const lock(fieldMutex_);
        // Puts the recording back in order for another try: 48000 samples taken and 16000 appended
        // meanwhile become 64000, the older ones first.
        taken.insert(taken.end(), bufferedSamples_.begin(), bufferedSamples_.end());
        bufferedSamples_.swap(taken);
        throw;
    }
    TranscriptCallback callback;
    {
        // Stored before the callback runs, so getPartialTranscript called from it returns the new
        // text; fieldMutex_ is released by then.
        std::lock_guard const lock(fieldMutex_);
        lastTranscript_ = text;
        callback = partialCallback_;
    }
    if (callback) {
        callback(text);
    }
    co_return text;
}

std::string UnifiedAsrManager::getPartialTranscript()
{
    std::lock_guard const lock(fieldMutex_);
    return lastTranscript_;
}

void UnifiedAsrManager::setPartialTranscriptCallback(TranscriptCallback callback)
{
    std::lock_guard const lock(fieldMutex_);
    partialCallback_ = std::move(callback);
}

// The caller holds operationLock_. The decoder, absent before the first load, is reset last: if
// that throws, the audio and transcript are already cleared.
void UnifiedAsrManager::clearStream()
{
    {
        std::lock_guard const lock(fieldMutex_);
        bufferedSamples_.clear();
        lastTranscript_.clear();
    }
    if (models_.rnntDecoder) {
        models_.rnntDecoder->reset();
    }
}

lumora::Task<void> UnifiedAsrManager::reset()
{
    auto guard = co_await operationLock_.acquire();
    clearStream();
}

lumora::Task<void> UnifiedAsrManager::cleanup()
{
    auto guard = co_await operationLock_.acquire();
    // A failed decoder reset is only logged, so that the models are still released below.
    try {
        clearStream();
    } catch (std::exception const& error) {
        logger_.warning(std::string("Decoder state could not be reset: ") + error.what());
    }
    // The configuration and callback stay for a later load.
    models_ = {};
    logger_.info("UnifiedAsrManager resources cleaned up");
}

} // namespace velquor
