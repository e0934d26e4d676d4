/*
 * Cuts a growing sample buffer into encoder windows and turns each into text. appendAudio fills
 * samples_; drainWindows asks the windower for one window after another; processWindow encodes it,
 * decodes only the frames not yet decoded and appends text and timings; trimConsumedSamples then
 * drops audio no longer needed. Models must be loaded before processing or finishing.
 * operationLock_ covers the models, the windower and the decoder state for a whole operation,
 * while fieldMutex_ covers the buffer, transcript and timings and is never held across a co_await.
 */
#include "engine/asr/streaming/StreamingUnifiedAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/detail/SpaceTrim.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/detail/LockHandOff.hpp"
#include "engine/asr/streaming/unified/UnifiedModelFolder.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/Repo.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <cmath>

namespace velquor {
namespace {

namespace unifiedFiles = ModelNames::ParakeetUnified;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;

// Returns an owned string, so callers can cut it from transcriptCache_ under fieldMutex_ and use
// it after unlocking.
std::string trimmed(std::string const& text) { return std::string(detail::trimmedOfSpacesAndTabs(text)); }

// The vocabulary's word-boundary mark, U+2581.
constexpr std::string_view boundaryMark = "\xE2\x96\x81";

std::string spokenText(std::string piece)
{
    // Three bytes shrink to one, and the search resumes just behind the new space: the six bytes
    // of U+2581 plus "the" become the four of " the".
    for (auto at = piece.find(boundaryMark); at != std::string::npos; at = piece.find(boundaryMark, at + 1)) {
        piece.replace(at, boundaryMark.size(), " ");
    }
    return piece;
}

} // namespace

// operationLock_ is built from the executor_ reference, so executor_ must stay declared before it.
StreamingUnifiedAsrManager::StreamingUnifiedAsrManager(
    std::optional<lumora::coreml::MLModelConfiguration> configuration, UnifiedConfig config,
    UnifiedEncoderPrecision encoderPrecision, lumora::Executor* executor)
    : executor_(executor != nullptr ? *executor : detail::streamingLockHandOffPool())
    , logger_("UnifiedStreaming")
    , config_(config)
    , encoderPrecision_(encoderPrecision)
    , operationLock_(executor_)
    , mlConfiguration_(configuration ? *configuration : defaultConfiguration())
{
}

StreamingUnifiedAsrManager::~StreamingUnifiedAsrManager() = default;

// Static because the constructor needs it before the object is complete; UnifiedAsrManager takes
// its own default from here too.
lumora::coreml::MLModelConfiguration StreamingUnifiedAsrManager::defaultConfiguration()
{
    auto configuration = MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuAndNeuralEngine);
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

lumora::coreml::MLModelConfiguration StreamingUnifiedAsrManager::mlConfiguration() const
{
    std::lock_guard const lock(fieldMutex_);
    return mlConfiguration_;
}

// Built from two const members, so the name stays the same for the object's lifetime and needs no
// lock.
std::string StreamingUnifiedAsrManager::encoderFile() const
{
    return unifiedFiles::streamingEncoderFile(encoderPrecision_, config_.contextSuffix());
}

std::string StreamingUnifiedAsrManager::displayName() const
{
    return "Parakeet Unified 0.6B (" + std::to_string(config_.latencyMs()) + "ms)";
}

// Holds operationLock_ through download and load, so processing waits until both end. A given
// configuration is stored before the fetch and stays in place even if the fetch or the load then
// throws.
lumora::Task<void> StreamingUnifiedAsrManager::loadModels(std::optional<std::filesystem::path> modelsFolder,
    std::optional<lumora::coreml::MLModelConfiguration> configuration, DownloadProgressHandler progressHandler)
{
    auto guard = co_await operationLock_.acquire();
    if (configuration) {
        std::lock_guard const lock(fieldMutex_);
        mlConfiguration_ = *configuration;
    }
    auto const base = modelsFolder ? *modelsFolder : MLModelConfigurationUtils::defaultModelsDirectory();
    auto const repositoryFolder = base / folderName(Repo::parakeetUnified);
    auto variant
        = encoderPrecision_ == UnifiedEncoderPrecision::fp16 ? std::optional<std::string>("fp16") : std::nullopt;
    co_await fetchUnifiedRepositoryUnlessComplete(logger_, base, repositoryFolder, encoderFile(), std::move(variant),
        true, std::move(progressHandler), "Using cached Parakeet Unified models at ",
        "Downloading Parakeet Unified models to ");
    // The public folder overload would ask for operationLock_ again while this call still holds
    // it; loadFrom leaves locking to its caller.
    co_await loadFrom(repositoryFolder);
}

lumora::Task<void> StreamingUnifiedAsrManager::loadModels() { return loadModels(std::nullopt, std::nullopt, {}); }

lumora::Task<void> StreamingUnifiedAsrManager::loadModels(std::filesystem::path folder)
{
    auto guard = co_await operationLock_.acquire();
    co_await loadFrom(std::move(folder));
}

// The caller holds operationLock_. models_ is assigned only after the whole set has loaded, so a
// throw keeps the previous one. Each model goes through the virtual loadModel, which lets an
// override wrap it.
lumora::Task<void> StreamingUnifiedAsrManager::loadFrom(std::filesystem::path folder)
{
    logger_.info("Loading Parakeet Unified CoreML models from " + folder.string() + "...");
    models_ = loadUnifiedModelSet(folder, { encoderFile(), encoderPrecision_, config_, config_.windowSamples() },
        mlConfiguration(),
        [this](auto const& path, auto const& configuration) { return loadModel(path, configuration); });
    // A reload keeps the windower and with it the stream position, which must go on matching
    // samplesGlobalStart_ and the buffered samples.
    if (!windower_) {
        windower_.emplace(config_);
    }
    logger_.info("Parakeet Unified models loaded (latency " + std::to_string(config_.latencyMs()) + "ms).");
    co_return;
}

std::shared_ptr<MLModel> StreamingUnifiedAsrManager::loadModel(
    std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration)
{
    return MLModel::load(path, configuration);
}

void StreamingUnifiedAsrManager::appendAudio(lumora::audio::AudioPCMBuffer const& buffer)
{
    auto samples = audioConverter_.resampleBuffer(buffer);
    // One non-finite sample would poison every window that holds it.
    if (!std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); })) {
        throw ASRError::invalidAudioData();
    }
    // Taken only after conversion and check, which work on locals, so a long buffer does not hold
    // up a running window.
    std::lock_guard const lock(fieldMutex_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

lumora::Task<void> StreamingUnifiedAsrManager::processBufferedAudio()
{
    auto guard = co_await operationLock_.acquire();
    // Also covers windower_, which drainWindows dereferences unchecked: loadFrom builds it right
    // after filling models_.
    if (!models_.complete()) {
        throw ASRError::notInitialized();
    }
    co_await drainWindows(false);
}

lumora::Task<std::string> StreamingUnifiedAsrManager::finish()
{
    auto guard = co_await operationLock_.acquire();
    if (!models_.complete()) {
        throw ASRError::notInitialized();
    }
    co_await drainWindows(true);
    co_return getPartialTranscript();
}

// Runs until the windower has no further window. The caller holds operationLock_ and has checked
// the models.
lumora::Task<void> StreamingUnifiedAsrManager::drainWindows(bool isFinal)
{
    while (true) {
        std::int64_t total = 0;
        {
            std::lock_guard const lock(fieldMutex_);
            // Positions count from the start of the stream, so dropped samples are added back:
            // 16000 dropped and 8000 buffered give 24000. Read anew each turn, since audio may be
            // appended while a window is encoded.
            total = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
        }
        auto const window = windower_->nextWindow(total, isFinal);
        if (!window) {
            break;
        }
        // A throw leaves the loop before the trim, so the window's audio stays buffered.
        co_await processWindow(*window);
        trimConsumedSamples();
    }
}

lumora::Task<void> StreamingUnifiedAsrManager::processWindow(UnifiedStreamingWindower::Window window)
{
    auto const windowSamples = config_.windowSamples();
    // The encoder input has a fixed length; a shorter last window is padded with silence, and
    // valid tells how many samples are real.
    std::vector<float> audio(static_cast<std::size_t>(windowSamples), 0.0F);
    std::int64_t valid = 0;
    {
        std::lock_guard const lock(fieldMutex_);
        // From stream position to buffer index: with 40000 samples already dropped, a window
        // starting at 50000 starts at index 10000.
        auto const localStart = window.startSample - samplesGlobalStart_;
        auto const localEnd = window.endSample - samplesGlobalStart_;
        if (localStart < 0 || localEnd > static_cast<std::int64_t>(samples_.size()) || localEnd < localStart) {
            throw ASRError::processingFailed("Streaming window out of range (trimmed too aggressively)");
        }
        valid = std::min(localEnd - localStart, windowSamples);
        // Copied under the lock, because an append during encoding may reallocate samples_.
        std::copy_n(samples_.begin() + localStart, valid, audio.begin());
    }
    auto const encoded = co_await encodeUnifiedWindow(models_, std::move(audio), valid);
    auto const& encoderOut = encoded.encoder;
    auto const validFrames = encoded.validFrames;
    // Both bounds count within the window. With 110 frames decoded, a window from frame 40 holding
    // 96 valid frames and 13 of look-ahead decodes frames 70 up to 83, and decodedFrames becomes
    // 123.
    auto const from = windower_->decodedFrames - window.startFrame;
    auto const to = validFrames - window.rightContextFrames;
    if (from < 0 || to <= from) {
        co_return;
    }
    // from and to are local to the window, but the timings below read emission.frame as a frame of
    // the whole stream, hence the start frame passed along.
    auto const emissions = models_.rnntDecoder->decode(*encoderOut, from, to, window.startFrame);
    // Counted only once decoded: a failed decode leaves these frames to the next window, which holds them too.
    windower_->decodedFrames += to - from;
    // The transcript has not changed, so the callback is not called, though the frames count as
    // decoded.
    if (emissions.empty()) {
        co_return;
    }
    TranscriptCallback callback;
    std::string transcript;
    {
        std::lock_guard const lock(fieldMutex_);
        if (auto const& tokenizer = models_.tokenizer) {
            // With 1280 samples per frame at 16000 Hz a frame lasts 0.08 s, so a token at frame 25
            // runs from 2.0 to 2.08.
            auto const secondsPerFrame
                = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
            for (auto const& emission : emissions) {
                auto const piece = tokenizer->rawToken(emission.token);
                // An id without a piece adds neither text nor a timing.
                if (!piece) {
                    continue;
                }
                auto text = spokenText(*piece);
                // The cache keeps its outer spaces and only copies are trimmed; trimming here
                // would join words across windows.
                transcriptCache_ += text;
                auto const start = static_cast<double>(emission.frame) * secondsPerFrame;
                // Ends the previous token where this one starts. Two tokens on frame 25 both start
                // at 2.0, so the first shrinks from 2.08 to 2.0; the max keeps an end from falling
                // before its own start.
                if (!pendingTokenTimings_.empty() && start < pendingTokenTimings_.back().endTime) {
                    auto& last = pendingTokenTimings_.back();
                    last.endTime = std::max(start, last.startTime);
                }
                pendingTokenTimings_.push_back(
                    TokenTiming { std::move(text), emission.token, start, start + secondsPerFrame, emission.prob });
            }
        }
        callback = partialCallback_;
        transcript = trimmed(transcriptCache_);
    }
    // Called on copies with fieldMutex_ released, so the callback may itself read the transcript
    // or set another callback.
    if (callback) {
        callback(transcript);
    }
}

void StreamingUnifiedAsrManager::trimConsumedSamples()
{
    // Keeps one window's length behind the consumed position, since overlapping windows reach
    // back. With 100000 consumed, a 32000-sample window and 60000 already dropped, the cutoff is
    // 68000 and 8000 samples go. Early in a stream the cutoff is negative and nothing does.
    auto const cutoff = windower_->consumedSamples - config_.windowSamples();
    std::lock_guard const lock(fieldMutex_);
    if (cutoff <= samplesGlobalStart_) {
        return;
    }
    auto const drop = cutoff - samplesGlobalStart_;
    if (static_cast<std::int64_t>(samples_.size()) < drop) {
        return;
    }
    // Both change by the same amount under one lock, so the total that drainWindows computes stays
    // the same.
    samples_.erase(samples_.begin(), samples_.begin() + drop);
    samplesGlobalStart_ = cutoff;
}

std::string StreamingUnifiedAsrManager::getPartialTranscript()
{
    std::lock_guard const lock(fieldMutex_);
    return trimmed(transcriptCache_);
}

// Copy and clear share one lock, so no timing is lost or returned twice. A timing already taken is
// no longer shortened by a later token.
std::vector<TokenTiming> StreamingUnifiedAsrManager::consumeTokenTimings()
{
    std::lock_guard const lock(fieldMutex_);
    std::vector<TokenTiming> taken(pendingTokenTimings_.begin(), pendingTokenTimings_.end());
    pendingTokenTimings_.clear();
    return taken;
}

// Empties the token list too, and sees only the tokens pending now: a word whose pieces straddle
// two calls arrives in two parts.
std::vector<WordTiming> StreamingUnifiedAsrManager::consumeWordTimings()
{
    return buildWordTimings(consumeTokenTimings());
}

void StreamingUnifiedAsrManager::setPartialTranscriptCallback(TranscriptCallback callback)
{
    std::lock_guard const lock(fieldMutex_);
    partialCallback_ = std::move(callback);
}

// The caller holds operationLock_. The decoder comes last because its reset may throw, and by then
// the rest is cleared.
void StreamingUnifiedAsrManager::resetStream()
{
    {
        std::lock_guard const lock(fieldMutex_);
        samples_.clear();
        samplesGlobalStart_ = 0;
        transcriptCache_.clear();
        pendingTokenTimings_.clear();
    }
    // Absent before the first load. These counters must return to zero together with
    // samplesGlobalStart_, or the next window would point outside the buffer.
    if (windower_) {
        windower_->consumedSamples = 0;
        windower_->decodedFrames = 0;
        windower_->finalFlushEmitted = false;
    }
    if (models_.rnntDecoder) {
        models_.rnntDecoder->reset();
    }
}

lumora::Task<void> StreamingUnifiedAsrManager::reset()
{
    auto guard = co_await operationLock_.acquire();
    resetStream();
}

lumora::Task<void> StreamingUnifiedAsrManager::cleanup()
{
    auto guard = co_await operationLock_.acquire();
    try {
        resetStream();
    } catch (std::exception const& error) {
        logger_.warning(std::string("Decoder state could not be reset: ") + error.what());
    }
    // The windower, configuration and callback stay, so a later load starts a new stream with
    // them.
    models_ = {};
    logger_.info("StreamingUnifiedAsrManager resources cleaned up");
}

} // namespace velquor
