/*
 * Turns buffered 16 kHz audio into tokens, partial text and end-of-utterance events, one
 * fixed-size window at a time. Samples enter audioBuffer_; runWindows copies a window from its
 * front, and processChunk computes mel features, runs the encoder with the caches left by the
 * window before, decodes, records the results and drops the consumed samples. operationLock_ puts
 * loading, processing, finishing, reset and cleanup in sequence, while fieldMutex_ guards the
 * fields that getters, setters and appendAudio touch from other threads. Models must be loaded
 * before audio is queued and processed.
 */
#include "engine/asr/streaming/StreamingEouAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/EncoderCacheManager.hpp"
#include "engine/asr/streaming/RnntDecoder.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/detail/LockHandOff.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/files/Files.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

constexpr std::int64_t sampleRate = 16000;
constexpr int melBands = 128;
constexpr double longestSilenceSeconds = 3600.0;
constexpr char const* sharedFolder = "parakeet-eou-streaming";

// Only the exact value "1" switches it on. It is read at each load, so a change takes effect with
// the next loadModels.
bool fusedSwitchOn()
{
    char const* value = std::getenv(StreamingEouAsrManager::fusedSwitch);
    return value != nullptr && std::string_view(value) == "1";
}

} // namespace

// Without an executor the shared hand-off pool is used. Members are initialised in the order of
// their declaration, and operationLock_ is built from executor_, so executor_ has to be declared
// before it.
StreamingEouAsrManager::StreamingEouAsrManager(lumora::coreml::MLModelConfiguration configuration,
    StreamingChunkSize chunkSize, std::int64_t eouDebounceMs, bool debugFeatures, lumora::Executor* executor)
    : executor_(executor != nullptr ? *executor : detail::streamingLockHandOffPool())
    , logger_("StreamingEOU")
    , chunkSize_(chunkSize)
    , debugFeatures_(debugFeatures)
    , operationLock_(executor_)
    , melProcessor_(
          16000, melBands, 512, 160, 400, 0.97F, 1, 0x1p-24F, AudioMelSpectrogram::LogFloorMode::additive, false)
    , configuration_(configuration)
    , eouDebounceMs_(eouDebounceMs)
{
    logger_.info("Initialized with chunk size: " + std::to_string(durationMs(chunkSize_))
        + "ms, EOU debounce: " + std::to_string(eouDebounceMs) + "ms");
}

StreamingEouAsrManager::~StreamingEouAsrManager() = default;

// The base folder is common to all chunk sizes; loadModels adds the folder of the chosen size's
// repo below it.
std::filesystem::path StreamingEouAsrManager::defaultBaseFolder()
{
    return lumora::files::ApplicationSupport::fromEnvironment().engineModelsFolder() / sharedFolder;
}

bool StreamingEouAsrManager::eouDetected() const
{
    std::lock_guard const lock(fieldMutex_);
    return eouDetected_;
}

std::int64_t StreamingEouAsrManager::eouDebounceMs() const
{
    std::lock_guard const lock(fieldMutex_);
    return eouDebounceMs_;
}

void StreamingEouAsrManager::setEouDebounceMs(std::int64_t milliseconds)
{
    std::lock_guard const lock(fieldMutex_);
    // The next window compares against the new value, even when a pause is already being timed.
    eouDebounceMs_ = milliseconds;
}

lumora::coreml::MLModelConfiguration StreamingEouAsrManager::configuration() const
{
    std::lock_guard const lock(fieldMutex_);
    return configuration_;
}

void StreamingEouAsrManager::setEouCallback(TranscriptCallback callback)
{
    std::lock_guard const lock(fieldMutex_);
    // processChunk copies the callback under this mutex and calls the copy later, so a callback
    // just replaced may still be called once.
    eouCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialCallback(TranscriptCallback callback)
{
    std::lock_guard const lock(fieldMutex_);
    partialCallback_ = std::move(callback);
}

void StreamingEouAsrManager::setPartialTranscriptCallback(TranscriptCallback callback)
{
    // Sets the same single callback as setPartialCallback, so whichever is called last wins.
    setPartialCallback(std::move(callback));
}

std::vector<std::int64_t> StreamingEouAsrManager::getTokenTimestampsMs()
{
    std::lock_guard const lock(fieldMutex_);
    return accumulatedTokenTimestampsMs_;
}

std::vector<std::string> StreamingEouAsrManager::getRawTokenStrings()
{
    std::lock_guard const lock(fieldMutex_);
    return accumulatedRawTokenStrings_;
}

std::vector<std::int64_t> StreamingEouAsrManager::getEouTimestampsMs()
{
    std::lock_guard const lock(fieldMutex_);
    return accumulatedEouTimestampsMs_;
}

std::string StreamingEouAsrManager::getPartialTranscript()
{
    std::lock_guard const lock(fieldMutex_);
    // Decoded under the mutex because cleanup can drop the tokenizer and a running window can add
    // ids. Empty before the models are loaded.
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

std::string StreamingEouAsrManager::displayName() const
{
    return "Parakeet EOU 120M (" + std::to_string(durationMs(chunkSize_)) + "ms)";
}

// Loads from a folder that already holds the model files and downloads nothing.
lumora::Task<void> StreamingEouAsrManager::loadModels(std::filesystem::path folder)
{
    auto guard = co_await operationLock_.acquire();
    co_await loadFrom(std::move(folder));
}

lumora::Task<void> StreamingEouAsrManager::loadModels(std::optional<std::filesystem::path> baseFolder,
    std::optional<lumora::coreml::MLModelConfiguration> configuration, DownloadProgressHandler progressHandler)
{
    auto guard = co_await operationLock_.acquire();
    if (configuration) {
        std::lock_guard const lock(fieldMutex_);
        // Stored for later loads as well: a call that passes no configuration uses the last one
        // given.
        configuration_ = *configuration;
    }
    auto const base = baseFolder ? *baseFolder : defaultBaseFolder();
    auto const modelFolder = base / folderName(repo(chunkSize_));
    auto const& required = ModelNames::ParakeetEOU::requiredModels();
    // A single missing file is enough to start the download.
    bool const cached = std::all_of(required.begin(), required.end(),
        [&](auto const& name) { return lumora::files::fileExists(modelFolder / std::string(name)); });
    if (cached) {
        logger_.info("Using cached Parakeet EOU models at " + modelFolder.string());
    } else {
        logger_.info("Downloading Parakeet EOU models to " + base.string() + "...");
        co_await ModelHub::download(repo(chunkSize_), base, std::nullopt, {}, std::move(progressHandler));
    }
    co_await loadFrom(modelFolder);
}

// The interface's form: default folder, the stored configuration and no progress reports.
lumora::Task<void> StreamingEouAsrManager::loadModels() { return loadModels(std::nullopt, std::nullopt, {}); }

// The caller holds operationLock_. Everything is loaded into locals first and the members are
// replaced only at the end, so a throw on the way leaves the earlier models, caches, tokenizer and
// queued audio in place.
lumora::Task<void> StreamingEouAsrManager::loadFrom(std::filesystem::path folder)
{
    logger_.info("Loading CoreML models from " + folder.string() + "...");
    auto const configuration = this->configuration();
    auto encoder = loadModel(folder / std::string(ModelNames::ParakeetEOU::encoderFile), configuration);
    auto decoder = loadModel(folder / std::string(ModelNames::ParakeetEOU::decoderFile), configuration);
    auto joint = loadModel(folder / std::string(ModelNames::ParakeetEOU::jointFile), configuration);
    auto tokenizer = Tokenizer::load(folder / std::string(ModelNames::ParakeetEOU::vocab));
    // Stays null when the switch is off or the file is absent; the decoder is then built without a
    // fused model, so a missing file is no loading error.
    std::shared_ptr<MLModel> fused;
    if (fusedSwitchOn()) {
        auto const fusedPath = folder / fusedModelFile;
        if (lumora::files::fileExists(fusedPath)) {
            fused = loadModel(fusedPath, configuration);
            logger_.info("MIRLO_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)");
        } else {
            logger_.warning(std::string("MIRLO_EOU_FUSED=1 set but ") + fusedModelFile + " not found in "
                + folder.string() + "; using reference decoder+joint path");
        }
    }
    auto caches = initializeCaches();
    auto rnntDecoder = std::make_unique<RnntDecoder>(decoder, joint, fused);

    streamingEncoder_ = std::move(encoder);
    decoder_ = std::move(decoder);
    joint_ = std::move(joint);
    rnntDecoder_ = std::move(rnntDecoder);
    caches_ = std::move(caches);
    {
        // The tokenizer needs this mutex because getPartialTranscript reads it without
        // operationLock_; the members set above are used only under operationLock_. Audio queued
        // before this point is dropped, so append only after loading.
        std::lock_guard const lock(fieldMutex_);
        tokenizer_ = std::move(tokenizer);
        audioBuffer_.clear();
    }
    logger_.info("Models loaded successfully.");
    co_return;
}

std::shared_ptr<MLModel> StreamingEouAsrManager::loadModel(
    std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration)
{
    return MLModel::load(path, configuration);
}

// Builds the encoder history of a stream that has heard nothing. Only the pre-encode cache depends
// on the chunk size, with 16 frames for ms160 and ms1280 and 9 for ms320; the other shapes are
// fixed.
StreamingEouAsrManager::Caches StreamingEouAsrManager::initializeCaches() const
{
    Caches caches;
    caches.preCache = EncoderCacheManager::createZeroArray(
        { 1, melBands, preCacheSize(chunkSize_) }, MLMultiArrayDataType::float32);
    auto const encoderCaches
        = EncoderCacheManager::createInitialCaches({ { 17, 1, 70, 512 }, { 17, 1, 512, 8 }, { 1 } });
    caches.channel = encoderCaches.channel;
    caches.time = encoderCaches.time;
    caches.channelLen = encoderCaches.len;
    return caches;
}

void StreamingEouAsrManager::buffer(std::vector<float> samples)
{
    std::lock_guard const lock(fieldMutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

void StreamingEouAsrManager::appendAudio(lumora::audio::AudioPCMBuffer const& buffer)
{
    // Conversion and the scan for broken samples run before buffer() takes fieldMutex_, so a long
    // input does not hold up the getters.
    auto samples = audioConverter_.resampleBuffer(buffer);
    auto const broken = std::count_if(samples.begin(), samples.end(), [](float s) { return !std::isfinite(s); });
    if (broken > 0) {
        // One broken sample would turn every feature of its windows into NaN, and the decoder's choice with them.
        std::replace_if(
            samples.begin(), samples.end(), [](float s) { return !std::isfinite(s); }, 0.0F);
        logger_.warning("Replaced " + std::to_string(broken) + " samples that were not finite by silence");
    }
    this->buffer(std::move(samples));
}

void StreamingEouAsrManager::injectSilence(double seconds)
{
    // Checked before the cast below, since converting a NaN, negative or far too large double to
    // an unsigned size is undefined. A value of 0.5 queues 8000 zeros, and the limit of 3600 s
    // allows 57600000.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > longestSilenceSeconds) {
        logger_.warning("Ignored a silence of " + std::to_string(seconds) + " s");
        return;
    }
    buffer(std::vector<float>(static_cast<std::size_t>(seconds * sampleRate), 0.0F));
}

lumora::Task<std::string> StreamingEouAsrManager::process(lumora::audio::AudioPCMBuffer const& buffer)
{
    // Converted before the task starts, so the caller's buffer need not outlive it.
    appendAudio(buffer);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // whereas the captures would vanish with the temporary lambda. The manager itself must outlive
    // the task. The string returned is empty; text comes from the callbacks, getPartialTranscript
    // or finish.
    return [](StreamingEouAsrManager* self) -> lumora::Task<std::string> {
        co_await self->processBufferedAudio();
        co_return std::string();
    }(this);
}

lumora::Task<void> StreamingEouAsrManager::processBufferedAudio()
{
    auto guard = co_await operationLock_.acquire();
    // Without models nothing can ever be processed: say so even before a whole window is buffered.
    if (!streamingEncoder_) {
        throw ASRError::notInitialized();
    }
    co_await runWindows();
}

// Runs every whole window in the buffer; the caller holds operationLock_. With ms320 (window
// 10080, shift 5120) and 20000 samples, the first window leaves 14880 and the second 9760, which
// is too short, so the loop ends.
lumora::Task<void> StreamingEouAsrManager::runWindows()
{
    auto const chunk = static_cast<std::size_t>(chunkSamples(chunkSize_));
    auto const shift = static_cast<std::size_t>(shiftSamples(chunkSize_));
    while (true) {
        std::vector<float> window;
        {
            // Locked anew on each turn and released before the co_await, so audio can be appended
            // meanwhile and is seen on the next turn. The samples are copied, not removed:
            // processChunk erases them once the window has succeeded, so a failed one stays at the
            // front.
            std::lock_guard const lock(fieldMutex_);
            if (audioBuffer_.size() < chunk) {
                break;
            }
            window.assign(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        co_await processChunk(std::move(window), shift);
    }
}

lumora::Task<std::string> StreamingEouAsrManager::finish()
{
    auto guard = co_await operationLock_.acquire();
    // Whole windows first: only the rest, shorter than one, is padded.
    co_await runWindows();
    auto const chunk = static_cast<std::size_t>(chunkSamples(chunkSize_));
    std::vector<float> rest;
    {
        std::lock_guard const lock(fieldMutex_);
        // Capped at one window, because another thread may have appended audio since runWindows
        // returned; anything beyond the cap stays queued.
        rest.assign(audioBuffer_.begin(),
            audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(chunk, audioBuffer_.size())));
    }
    if (!rest.empty()) {
        // Taken before the padding, so that all real samples are dropped and not just one shift. A
        // rest of 9760 samples with ms320 gets 320 zeros and counts as 9760.
        auto const consumed = rest.size();
        rest.resize(chunk, 0.0F);
        co_await processChunk(std::move(rest), consumed);
    }
    std::lock_guard const lock(fieldMutex_);
    if (!tokenizer_) {
        co_return std::string();
    }
    // The text has to be decoded before the ids go. The four lists are cleared together, so the
    // next utterance starts with matching ids, times and pieces.
    auto text = tokenizer_->decode(accumulatedTokenIds_);
    accumulatedTokenIds_.clear();
    accumulatedTokenTimestampsMs_.clear();
    accumulatedRawTokenStrings_.clear();
    accumulatedEouTimestampsMs_.clear();
    co_return text;
}

// Takes one full window through features, encoder and decoder and then commits the outcome.
// `consumed` is the number of samples to drop from the buffer: the shift from runWindows, the
// unpadded length from finish. The caller holds operationLock_. A throw before the commit leaves
// caches_, the buffer and the accumulated lists as they were.
lumora::Task<void> StreamingEouAsrManager::processChunk(std::vector<float> window, std::size_t consumed)
{
    // The caches are checked too, because a reset that could not re-create them leaves them empty
    // while the models are still loaded.
    if (!streamingEncoder_ || !caches_.complete() || !rnntDecoder_) {
        throw ASRError::notInitialized();
    }
    auto features = melProcessor_.computeFlat(window, 0.0F);
    auto signal = MLMultiArray::make({ 1, melBands, features.numFrames }, MLMultiArrayDataType::float32);
    signal->copyFromContiguous(features.mel.data());
    // The keys are the encoder's input names and must match the model. The cache entries come from
    // the window before, or are zeros at the start of a stream.
    auto input = std::make_shared<MLDictionaryFeatureProvider>(std::map<std::string, std::shared_ptr<MLFeatureValue>> {
        { "audio_signal", MLFeatureValue::make(signal) },
        { "audio_length", MLFeatureValue::make(detail::int32Array({ 1 }, features.melLength)) },
        { "pre_cache", MLFeatureValue::make(caches_.preCache) },
        { "cache_last_channel", MLFeatureValue::make(caches_.channel) },
        { "cache_last_time", MLFeatureValue::make(caches_.time) },
        { "cache_last_channel_len", MLFeatureValue::make(caches_.channelLen) },
    });
    // fieldMutex_ is not held here, so appending audio and reading partial text go on during the
    // prediction.
    auto const output = co_await streamingEncoder_->predictionAsync(input);
    auto const encoded = detail::outputArray(*output, "encoded_output");
    if (!encoded) {
        throw ASRError::processingFailed("Missing encoder output");
    }
    // Prepared beside caches_, so a decoder error keeps the old set. A cache the output does not
    // contain keeps its earlier array.
    Caches next = caches_;
    auto const updated = EncoderCacheManager::extractCachesFromOutput(
        *output, "new_cache_last_channel", "new_cache_last_time", "new_cache_last_channel_len");
    if (auto preCache = detail::outputArray(*output, "new_pre_cache")) {
        next.preCache = std::move(preCache);
    }
    next.channel = updated.channel ? updated.channel : next.channel;
    next.time = updated.time ? updated.time : next.time;
    next.channelLen = updated.len ? updated.len : next.channelLen;

    // The decoder moves its state only when the whole call succeeds; nothing after it can fail before the commit.
    auto const decoded = rnntDecoder_->decodeWithEOU(*encoded, 0, 0, validOutputLen(chunkSize_));
    caches_ = std::move(next);

    auto const produced = !decoded.tokenIds.empty();
    // Read without fieldMutex_, as the counter changes only under operationLock_.
    auto const n = processedChunks_;
    auto const frameMs = millisecondsPerFrame(chunkSize_);
    auto const shift = shiftSamples(chunkSize_);
    TranscriptCallback partial;
    TranscriptCallback eou;
    std::string partialText;
    std::string eouText;
    {
        std::lock_guard const lock(fieldMutex_);
        accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), decoded.tokenIds.begin(), decoded.tokenIds.end());
        if (tokenizer_ && produced) {
            for (auto const id : decoded.tokenIds) {
                auto piece = tokenizer_->rawToken(id);
                // An id without a piece still gets an entry, such as "<id:7>", so the list keeps
                // one entry for each token id.
                accumulatedRawTokenStrings_.push_back(piece ? *piece : "<id:" + std::to_string(id) + ">");
            }
        }
        for (auto const frame : decoded.tokenFrames) {
            // Frames of all earlier windows plus the frame within this one, times the frame
            // length. With ms320, frame 2 of window 3 gives (3 * 4 + 2) * 80 = 1120 ms.
            accumulatedTokenTimestampsMs_.push_back((n * validOutputLen(chunkSize_) + frame) * frameMs);
        }
        if (debugFeatures_) {
            debugFeatureBuffer_.insert(debugFeatureBuffer_.end(), features.mel.begin(), features.mel.end());
        }
        // Callback and text are copied under the lock and used after its release. A window without
        // new tokens leaves the text unchanged and reports nothing.
        if (partialCallback_ && tokenizer_ && produced) {
            partial = partialCallback_;
            partialText = tokenizer_->decode(accumulatedTokenIds_);
        }
        // Adds the full shift even for a padded last window, so this measures window steps, not
        // samples consumed. It must precede the checks below, which use it as the clock.
        totalSamplesProcessed_ += shift;

        // A pause is timed only while windows report an end of utterance and yield no tokens. A
        // window without that signal, or with tokens, cancels the candidate; further silent
        // windows keep the first start time.
        if (!decoded.eouDetected) {
            eouFirstDetectedAt_.reset();
        } else if (produced) {
            eouFirstDetectedAt_.reset();
        } else if (!eouFirstDetectedAt_) {
            eouFirstDetectedAt_ = totalSamplesProcessed_;
            logger_.debug("EOU candidate at chunk " + std::to_string(n) + ", starting debounce timer");
        }
        if (eouFirstDetectedAt_) {
            // Measured in audio time, not by a clock. With ms160 each shift is 80 ms, so a
            // candidate at 12800 samples and a debounce of 1280 ms is confirmed 16 windows later,
            // at 33280 samples. A debounce of 0 confirms in the candidate's own window.
            auto const elapsed = (totalSamplesProcessed_ - *eouFirstDetectedAt_) * 1000 / sampleRate;
            // eouDetected_ stays set until resetState, so a stream confirms once between resets
            // however long the silence lasts.
            if (elapsed >= eouDebounceMs_ && !eouDetected_) {
                eouDetected_ = true;
                logger_.info(
                    "EOU confirmed at chunk " + std::to_string(n) + " after " + std::to_string(elapsed) + "ms silence");
                // Records the moment of confirmation, not the start of the pause: 2080 ms in the
                // example above.
                accumulatedEouTimestampsMs_.push_back(totalSamplesProcessed_ * 1000 / sampleRate);
                if (eouCallback_ && tokenizer_) {
                    eou = eouCallback_;
                    eouText = tokenizer_->decode(accumulatedTokenIds_);
                }
            }
        }
        processedChunks_ += 1;
        // Audio appended during the prediction sits behind these samples and is kept. The minimum
        // keeps the range inside the buffer.
        audioBuffer_.erase(audioBuffer_.begin(),
            audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(consumed, audioBuffer_.size())));
    }
    // Called without fieldMutex_, so a callback may use the getters and setters. operationLock_ is
    // still held, so it must not block on processing, finish or reset. One window triggers at most
    // one of the two callbacks: a partial needs new tokens, a confirmed end needs none.
    if (partial) {
        partial(partialText);
    }
    if (eou) {
        eou(eouText);
    }
}

// Returns to the start of a stream but keeps models, tokenizer, callbacks and debounce time. The
// caller holds operationLock_, which alone covers the counters set outside the inner block.
void StreamingEouAsrManager::resetState()
{
    {
        std::lock_guard const lock(fieldMutex_);
        audioBuffer_.clear();
        accumulatedTokenIds_.clear();
        accumulatedTokenTimestampsMs_.clear();
        accumulatedRawTokenStrings_.clear();
        accumulatedEouTimestampsMs_.clear();
        debugFeatureBuffer_.clear();
        eouDetected_ = false;
    }
    processedChunks_ = 0;
    totalSamplesProcessed_ = 0;
    eouFirstDetectedAt_.reset();
    try {
        caches_ = initializeCaches();
    } catch (std::exception const& error) {
        // Stale caches would carry the old stream into the new one: without any, the next window says so.
        caches_ = {};
        logger_.error(std::string("Encoder caches could not be re-created: ") + error.what());
    }
    if (rnntDecoder_) {
        // The decoder carries its own state from window to window, so it has to be cleared along
        // with the encoder caches.
        rnntDecoder_->resetState();
    }
}

lumora::Task<void> StreamingEouAsrManager::reset()
{
    auto guard = co_await operationLock_.acquire();
    resetState();
}

lumora::Task<void> StreamingEouAsrManager::cleanup()
{
    auto guard = co_await operationLock_.acquire();
    resetState();
    // From here on processing throws notInitialized until models are loaded again. resetState has
    // just made fresh caches, so they are released as well.
    streamingEncoder_.reset();
    decoder_.reset();
    joint_.reset();
    rnntDecoder_.reset();
    caches_ = {};
    {
        // Under fieldMutex_ because getPartialTranscript may be decoding with the tokenizer on
        // another thread.
        std::lock_guard const lock(fieldMutex_);
        tokenizer_.reset();
    }
    logger_.info("StreamingEouAsrManager resources cleaned up");
}

void StreamingEouAsrManager::saveDebugFeatures(std::filesystem::path const& file)
{
    std::vector<float> features;
    {
        std::lock_guard const lock(fieldMutex_);
        // Copied so that building the JSON and writing the file do not hold the mutex. Without
        // debugFeatures the list is empty and the file records a count of 0.
        features = debugFeatureBuffer_;
    }
    nlohmann::json const document { { "mel_features", features }, { "count", features.size() } };
    lumora::files::atomicWrite(file, document.dump(2));
    logger_.info("Dumped " + std::to_string(features.size()) + " features to " + file.string());
}

} // namespace velquor
