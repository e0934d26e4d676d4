/*
 * Turns buffered audio into tokens, timings and text, one fixed-size chunk at a time. Samples
 * enter audioBuffer_, drainChunks copies a chunk from its front, and processChunk runs it through
 * mel extraction, the encoder and a greedy token loop, then commits the results and erases the
 * samples. finishUtterance pads what is left, decodes the collected ids to text and empties the
 * utterance. A load must come first, since processing without models throws notInitialized. The
 * private coroutines take no operationLock_ themselves and rely on their callers holding it, while
 * fieldMutex_ is taken for short stretches and never across an await.
 */
#include "engine/asr/streaming/StreamingNemotronAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "engine/asr/streaming/EncoderCacheManager.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/detail/LockHandOff.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/files/ApplicationSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velquor {
namespace {

namespace nemotronFiles = ModelNames::NemotronStreaming;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

using NemotronFeatures = std::map<std::string, std::shared_ptr<MLFeatureValue>>;
// Passed as the upper rank limit when there is none: no rank can exceed it, so only the minimum is
// checked.
constexpr std::size_t anyRank = std::numeric_limits<std::size_t>::max();

std::string arrayText(MLMultiArray const& array)
{
    return detail::typeName(array.dataType()) + " " + detail::shapeList(array.shape());
}

// A compiled model counts only with its description inside.
bool presentModel(std::filesystem::path const& at)
{
    if (!ModelHub::isWholeModel(at)) {
        return false;
    }
    // A compiled model is a folder, so its presence alone proves little. Without coremldata.bin it
    // counts as missing: loadModels then starts a download, and loadFrom throws modelNotFound.
    return at.extension() != ".mlmodelc" || ModelHub::isWholeModel(at / "coremldata.bin");
}

// Tells two failures apart: an absent output gives null, so that the caller can throw an error
// naming the model, while an output of the wrong type or rank, or with an empty batch, throws here
// with its actual shape.
std::shared_ptr<MLMultiArray> checkedFloatOutput(lumora::coreml::MLFeatureProvider const& output,
    std::string const& name, std::size_t minimumRank, std::size_t maximumRank)
{
    auto array = detail::outputArray(output, name);
    if (!array) {
        return nullptr;
    }
    auto const rank = array->shape().size();
    // The rank tests must come before shape()[0]. Callers pass a minimum of at least 1, so an
    // array of rank 0 is refused before its first dimension would be read.
    if (array->dataType() != MLMultiArrayDataType::float32 || rank < minimumRank || rank > maximumRank
        || array->shape()[0] < 1) {
        auto const wanted = minimumRank == maximumRank ? "of rank " + std::to_string(minimumRank)
                                                       : "of rank " + std::to_string(minimumRank) + " or more";
        throw ASRError::processingFailed(
            "\"" + name + "\" must be float32 " + wanted + " with a batch, got " + arrayText(*array));
    }
    return array;
}

// Index of the largest element in logical order: the first of equal ones, NaN never chosen; -1 when every element is
// NaN or there is none.
std::int64_t firstArgMax(MLMultiArray const& logits)
{
    // Starting at -1 with minus infinity needs the extra equality test below, or a row holding
    // nothing above minus infinity would yield no index. For example, [-inf, NaN, -inf] gives 0,
    // [NaN, 0.5, 0.5] gives 1 and [NaN] gives -1.
    std::int64_t best = -1;
    double bestValue = -std::numeric_limits<double>::infinity();
    auto const count = logits.count();
    // Raw pointer access is right only for packed float32 data. Other types and strided arrays
    // take the slower loop below, which reads through value(i) and applies the same rule.
    if (logits.dataType() == MLMultiArrayDataType::float32 && logits.isContiguous()) {
        auto const* values = static_cast<float const*>(logits.dataPointer());
        for (std::int64_t i = 0; i < count; ++i) {
            if (values[i] > bestValue || (best < 0 && values[i] == bestValue)) {
                best = i;
                bestValue = values[i];
            }
        }
        return best;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        auto const value = logits.value(i);
        if (value > bestValue || (best < 0 && value == bestValue)) {
            best = i;
            bestValue = value;
        }
    }
    return best;
}

// Frames [from, from + count) of a [1, bands, F] float32 array into frames from `to` of another [1, bands, G].
void copyMelFrames(
    MLMultiArray const& source, std::int64_t from, MLMultiArray& target, std::int64_t to, std::int64_t count)
{
    // Both arrays must be packed, with the frames of one band next to each other, and the caller
    // keeps both ranges within their frame axes. With 5 source frames, 4 target frames, from = 3,
    // to = 0 and count = 2, band 1 is copied from offset 1*5+3 = 8 to offset 1*4+0 = 4.
    auto const bands = source.shape()[1];
    auto const sourceFrames = source.shape()[2];
    auto const targetFrames = target.shape()[2];
    auto const* in = static_cast<float const*>(source.dataPointer());
    auto* out = static_cast<float*>(target.dataPointer());
    for (std::int64_t m = 0; m < bands; ++m) {
        std::memcpy(
            out + m * targetFrames + to, in + m * sourceFrames + from, static_cast<std::size_t>(count) * sizeof(float));
    }
}

// decoder_out[0, ·, 0, ...] as a new [1, H, 1] array.
std::shared_ptr<MLMultiArray> decoderFrame(MLMultiArray const& decoderOut)
{
    auto const hidden = decoderOut.shape()[1];
    auto step = MLMultiArray::make({ 1, hidden, 1 }, MLMultiArrayDataType::float32);
    auto* out = static_cast<float*>(step->dataPointer());
    auto const* in = static_cast<float const*>(decoderOut.dataPointer());
    // Stepping by the stride of axis 1 keeps every other index at 0, whatever dimensions follow.
    // For a packed [1, H, 2] array the stride is 2, so elements 0, 2, 4 and so on are taken. The
    // input needs rank 2 or more, which processChunk checks.
    auto const stride = decoderOut.strides()[1];
    for (std::int64_t h = 0; h < hidden; ++h) {
        out[h] = in[h * stride];
    }
    return step;
}

} // namespace

StreamingNemotronAsrManager::StreamingNemotronAsrManager(
    std::optional<lumora::coreml::MLModelConfiguration> configuration,
    std::optional<NemotronChunkSize> requestedChunkSize, lumora::Executor* executor)
    : executor_(executor != nullptr ? *executor : detail::streamingLockHandOffPool())
    , logger_("NemotronStreaming")
    , requestedChunkSize_(requestedChunkSize)
    , operationLock_(executor_)
    , mlConfiguration_(configuration ? *configuration : defaultConfiguration())
{
    // The decoder's first input is the blank id. The tensors of state_ stay null, so it is not
    // complete until a load succeeds.
    state_.lastToken = static_cast<std::int32_t>(config_.blankIdx);
}

StreamingNemotronAsrManager::~StreamingNemotronAsrManager() = default;

lumora::coreml::MLModelConfiguration StreamingNemotronAsrManager::defaultConfiguration()
{
    auto configuration
        = MLModelConfigurationUtils::defaultConfiguration(lumora::coreml::MLComputeUnits::cpuAndNeuralEngine);
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

// Returns a snapshot. It locks fieldMutex_ itself, and that mutex is not recursive, so no caller
// may already hold it.
NemotronStreamingConfig StreamingNemotronAsrManager::config() const
{
    std::lock_guard const lock(fieldMutex_);
    return config_;
}

lumora::coreml::MLModelConfiguration StreamingNemotronAsrManager::mlConfiguration() const
{
    std::lock_guard const lock(fieldMutex_);
    return mlConfiguration_;
}

std::string StreamingNemotronAsrManager::displayName() const
{
    std::lock_guard const lock(fieldMutex_);
    return "Nemotron 0.6B (" + std::to_string(config_.chunkMs) + "ms)";
}

// An empty function turns the reports off. processChunk copies the callback when it commits a
// chunk, so a replaced callback may still run once more after this returns.
void StreamingNemotronAsrManager::setPartialCallback(TranscriptCallback callback)
{
    std::lock_guard const lock(fieldMutex_);
    partialCallback_ = std::move(callback);
}

void StreamingNemotronAsrManager::setPartialTranscriptCallback(TranscriptCallback callback)
{
    setPartialCallback(std::move(callback));
}

// Decodes the whole list of ids afresh on each call. The result is empty before a load, and again
// after finish() has cleared the ids.
std::string StreamingNemotronAsrManager::getPartialTranscript()
{
    std::lock_guard const lock(fieldMutex_);
    return tokenizer_ ? tokenizer_->decode(accumulatedTokenIds_) : std::string();
}

std::vector<TokenTiming> StreamingNemotronAsrManager::getTokenTimings()
{
    std::lock_guard const lock(fieldMutex_);
    return accumulatedTokenTimings_;
}

lumora::Task<void> StreamingNemotronAsrManager::loadModels(std::optional<std::filesystem::path> baseFolder,
    std::optional<lumora::coreml::MLModelConfiguration> configuration, DownloadProgressHandler progressHandler)
{
    // Held across the download as well as the load, so operations that arrive meanwhile wait for
    // both.
    auto guard = co_await operationLock_.acquire();
    // Stored before anything is fetched because loadFrom reads it back through mlConfiguration().
    // It stays in place even if the download or the load then throws.
    if (configuration) {
        std::lock_guard const lock(fieldMutex_);
        mlConfiguration_ = *configuration;
    }
    auto const repository = requestedChunkSize_ ? repo(*requestedChunkSize_) : Repo::nemotronStreaming2240;
    auto const base
        = baseFolder ? *baseFolder : lumora::files::ApplicationSupport::fromEnvironment().engineModelsFolder();
    auto const modelFolder = base / folderName(repository);
    auto const& required = nemotronFiles::requiredModels();
    // Any one file missing makes the download; the hub keeps the files already there.
    bool const cached = std::all_of(required.begin(), required.end(),
        [&](auto const& name) { return presentModel(modelFolder / std::string(name)); });
    if (cached) {
        logger_.info("Using cached Nemotron models at " + modelFolder.string());
    } else {
        logger_.info("Downloading Nemotron models to " + base.string() + "...");
        // The hub is given the base folder, yet the load below reads modelFolder, so
        // folderName(repository) has to match the place where the hub puts the files.
        co_await ModelHub::download(repository, base, std::nullopt, {}, std::move(progressHandler));
    }
    co_await loadFrom(modelFolder);
}

lumora::Task<void> StreamingNemotronAsrManager::loadModels() { return loadModels(std::nullopt, std::nullopt, {}); }

// The folder is taken by value because the task may be suspended waiting for the lock after the
// caller's own path is gone.
lumora::Task<void> StreamingNemotronAsrManager::loadModels(std::filesystem::path folder)
{
    auto guard = co_await operationLock_.acquire();
    co_await loadFrom(std::move(folder));
}

// Builds everything in local variables and moves it into the members at the end, so an error on
// the way leaves the previous models and state in use. The caller must hold operationLock_.
lumora::Task<void> StreamingNemotronAsrManager::loadFrom(std::filesystem::path folder)
{
    // The first missing name in this order is the one reported. The fused decoder_joint is not
    // listed, because it is optional.
    for (auto const name : { nemotronFiles::metadata, nemotronFiles::tokenizer, nemotronFiles::encoderInt8File,
             nemotronFiles::decoderFile, nemotronFiles::jointFile }) {
        if (!presentModel(folder / std::string(name))) {
            throw AsrModelsError::modelNotFound(std::string(name), folder / std::string(name));
        }
    }
    auto config = NemotronStreamingConfig::from(folder / std::string(nemotronFiles::metadata));
    config.validate();
    auto tokenizer = Tokenizer::load(folder / std::string(nemotronFiles::tokenizer));
    auto const configuration = mlConfiguration();
    Models models;
    // The feature count is 64-bit and spectrogram() takes an int; the clamp keeps the cast from
    // wrapping.
    models.melExtractor = NemotronMelExtractor { NemotronMelExtractor::spectrogram(static_cast<int>(
                                                     std::min<std::int64_t>(config.melFeatures, INT32_MAX))),
        config.melFeatures, 160 };
    models.encoder = loadModel(folder / std::string(nemotronFiles::encoderInt8File), configuration);
    models.decoder = loadModel(folder / std::string(nemotronFiles::decoderFile), configuration);
    models.joint = loadModel(folder / std::string(nemotronFiles::jointFile), configuration);
    // The fused model replaces the separate decoder and joint during decoding, but it does not
    // make them optional: Models::complete() still asks for both.
    if (presentModel(folder / std::string(nemotronFiles::decoderJointFile))) {
        models.decoderJoint = loadModel(folder / std::string(nemotronFiles::decoderJointFile), configuration);
    }
    // Made before the first member is touched, since allocating the tensors can throw.
    auto state = initialState(config);

    models_ = std::move(models);
    state_ = std::move(state);
    {
        // The configuration and the vocabulary change under one lock, so a reader holding it never
        // sees one new and the other old. Audio appended before the load stays buffered.
        std::lock_guard const lock(fieldMutex_);
        config_ = std::move(config);
        tokenizer_ = std::move(tokenizer);
    }
    logger_.info(std::string("Loaded Nemotron models from ") + folder.string()
        + (models_.decoderJoint ? " (fused decoder_joint)" : ""));
    // Nothing in this body is awaited, so this statement is what makes the function a coroutine.
    co_return;
}

std::shared_ptr<MLModel> StreamingNemotronAsrManager::loadModel(
    std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration)
{
    return MLModel::load(path, configuration);
}

// Works from the configuration passed in, not from config_, because loadFrom calls it before the
// new configuration is committed.
StreamingNemotronAsrManager::StreamState StreamingNemotronAsrManager::initialState(
    NemotronStreamingConfig const& config)
{
    auto caches = EncoderCacheManager::createInitialCaches({ config.cacheChannelShape, config.cacheTimeShape, { 1 } });
    // The cache length starts at zero, as nothing has been encoded yet.
    caches.len->setValue(0, 1);
    // melCache is left null on purpose: there is no previous chunk. That is why
    // StreamState::complete() does not ask for it.
    StreamState state;
    state.cacheChannel = std::move(caches.channel);
    state.cacheTime = std::move(caches.time);
    state.cacheLen = std::move(caches.len);
    state.hState = EncoderCacheManager::createZeroArray(
        { config.decoderLayers, 1, config.decoderHidden }, MLMultiArrayDataType::float32);
    state.cState = EncoderCacheManager::createZeroArray(
        { config.decoderLayers, 1, config.decoderHidden }, MLMultiArrayDataType::float32);
    state.lastToken = static_cast<std::int32_t>(config.blankIdx);
    return state;
}

void StreamingNemotronAsrManager::appendAudio(lumora::audio::AudioPCMBuffer const& buffer)
{
    // Resampling happens before the lock is taken, so a long buffer does not hold up readers or
    // the commit of a chunk.
    auto samples = audioConverter_.resampleBuffer(buffer);
    std::lock_guard const lock(fieldMutex_);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

// This is not itself a coroutine: conversion runs during the call, so a converter error is thrown
// to the caller at once and not through the task.
lumora::Task<std::string> StreamingNemotronAsrManager::process(lumora::audio::AudioPCMBuffer const& buffer)
{
    // Converted before the task starts, so the caller's buffer need not outlive it.
    auto samples = audioConverter_.resampleBuffer(buffer);
    // The lambda captures nothing and takes its values as parameters, since parameters are copied
    // into the coroutine's frame while captures would die with the temporary lambda. The
    // recogniser itself must outlive the task.
    return [](StreamingNemotronAsrManager* self, std::vector<float> samples) -> lumora::Task<std::string> {
        auto guard = co_await self->operationLock_.acquire();
        if (!self->models_.complete()) {
            throw ASRError::notInitialized();
        }
        {
            std::lock_guard const lock(self->fieldMutex_);
            self->audioBuffer_.insert(self->audioBuffer_.end(), samples.begin(), samples.end());
        }
        co_await self->drainChunks();
        co_return std::string();
    }(this, std::move(samples));
}

lumora::Task<void> StreamingNemotronAsrManager::processBufferedAudio()
{
    auto guard = co_await operationLock_.acquire();
    if (!models_.complete()) {
        throw ASRError::notInitialized();
    }
    co_await drainChunks();
}

// Copies a chunk from the front and leaves the erasing to processChunk, so the loop advances only
// when a chunk succeeds. With two and a half chunks buffered it processes two and leaves the half.
// Audio appended during a prediction is picked up by a later turn.
lumora::Task<void> StreamingNemotronAsrManager::drainChunks()
{
    auto const chunk = static_cast<std::size_t>(config().chunkSamples());
    while (true) {
        std::vector<float> samples;
        {
            std::lock_guard const lock(fieldMutex_);
            if (audioBuffer_.size() < chunk) {
                break;
            }
            samples.assign(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
        co_await processChunk(std::move(samples), chunk);
    }
}

lumora::Task<std::string> StreamingNemotronAsrManager::finish()
{
    auto guard = co_await operationLock_.acquire();
    auto finished = co_await finishUtterance();
    co_return std::move(finished.text);
}

lumora::Task<StreamingNemotronAsrManager::FinishedUtterance> StreamingNemotronAsrManager::finishWithTokenTimings()
{
    auto guard = co_await operationLock_.acquire();
    co_return co_await finishUtterance();
}

// If a chunk fails, the exception leaves before the ids and timings are cleared, so the utterance
// so far is kept and finishing can be tried again.
lumora::Task<StreamingNemotronAsrManager::FinishedUtterance> StreamingNemotronAsrManager::finishUtterance()
{
    {
        std::lock_guard const lock(fieldMutex_);
        if (!tokenizer_ || !models_.complete()) {
            throw ASRError::notInitialized();
        }
    }
    // Whole chunks first, so no audio beyond the first is lost: only the rest, shorter than one, is padded.
    co_await drainChunks();
    auto const chunk = static_cast<std::size_t>(config().chunkSamples());
    std::vector<float> rest;
    {
        std::lock_guard const lock(fieldMutex_);
        // Audio may have been appended since the drain ended, so there can be more than one chunk
        // here. At most one is taken, and the remainder stays buffered for the next utterance.
        rest.assign(audioBuffer_.begin(),
            audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(chunk, audioBuffer_.size())));
    }
    if (!rest.empty()) {
        // The real sample count is noted before padding, so that only real audio leaves the
        // buffer. With a chunk of 8 samples and 3 left, the model gets 3 samples and 5 zeros, and
        // 3 are erased.
        auto const consumed = rest.size();
        rest.resize(chunk, 0.0F);
        co_await processChunk(std::move(rest), consumed);
    }
    // One lock covers decoding, handing over and clearing, so a reader sees the utterance either
    // whole or gone. tokenizer_ was checked above and cannot change while operationLock_ is held.
    std::lock_guard const lock(fieldMutex_);
    FinishedUtterance finished { tokenizer_->decode(accumulatedTokenIds_), std::move(accumulatedTokenTimings_) };
    lastFinishTokenTimings_ = finished.timings;
    accumulatedTokenIds_.clear();
    accumulatedTokenTimings_.clear();
    co_return finished;
}

// Assembles the mel window, runs the encoder, decodes its frames and then commits. The members are
// left alone until the commit after the loop, which is what allows a failed chunk to be repeated.
lumora::Task<void> StreamingNemotronAsrManager::processChunk(std::vector<float> samples, std::size_t consumed)
{
    if (!models_.complete() || !state_.complete()) {
        throw ASRError::notInitialized();
    }
    auto const config = this->config();
    auto const bands = config.melFeatures;
    auto const total = config.totalMelFrames;
    auto const pre = config.preEncodeCache;

    auto const mel = models_.melExtractor->extract(samples);
    auto const frames = mel->shape()[2];
    auto input = MLMultiArray::make({ 1, bands, total }, MLMultiArrayDataType::float32);
    // Frames kept from the previous chunk go to the start of the window, giving the encoder its
    // left context. The first chunk of a fresh state has none and skips this.
    if (state_.melCache) {
        copyMelFrames(*state_.melCache, 0, *input, 0, std::min(state_.melCache->shape()[2], total));
    }
    // New frames start at index pre even on the first chunk, so their place in the window is
    // fixed. If total is 121, pre is 9 and 113 frames were extracted, min(112, 113) = 112 are
    // copied.
    copyMelFrames(*mel, 0, *input, pre, std::min(total - pre, frames));

    // mel_length is the full window, including the place of the cached frames, and stays the same
    // for a chunk padded with zeros.
    auto const encoderInput = std::make_shared<MLDictionaryFeatureProvider>(NemotronFeatures {
        { "mel", MLFeatureValue::make(input) },
        { "mel_length", MLFeatureValue::make(detail::int32Array({ 1 }, static_cast<std::int32_t>(total))) },
        { "cache_channel", MLFeatureValue::make(state_.cacheChannel) },
        { "cache_time", MLFeatureValue::make(state_.cacheTime) },
        { "cache_len", MLFeatureValue::make(state_.cacheLen) },
    });
    auto const encoded = co_await models_.encoder->predictionAsync(encoderInput);
    // Everything below works on this copy; the recogniser's state moves only once the whole chunk has succeeded.
    StreamState next = state_;
    auto const caches = EncoderCacheManager::extractCachesFromOutput(
        *encoded, "cache_channel_out", "cache_time_out", "cache_len_out");
    // A cache missing from the output keeps its previous tensor instead of becoming null, which
    // would leave the state incomplete.
    next.cacheChannel = caches.channel ? caches.channel : next.cacheChannel;
    next.cacheTime = caches.time ? caches.time : next.cacheTime;
    next.cacheLen = caches.len ? caches.len : next.cacheLen;
    auto const frameOutput = checkedFloatOutput(*encoded, "encoded", 3, 3);
    if (!frameOutput) {
        throw ASRError::processingFailed("Encoder failed to produce output");
    }
    // Keeps the end of this chunk's mel frames for the next window. With 113 frames and pre = 9,
    // copying starts at frame 104; a chunk with fewer than pre frames is kept whole.
    auto const kept = std::min(frames, pre);
    next.melCache = MLMultiArray::make({ 1, bands, kept }, MLMultiArrayDataType::float32);
    copyMelFrames(*mel, frames - kept, *next.melCache, 0, kept);

    std::int64_t base = 0;
    std::shared_ptr<Tokenizer const> tokenizer;
    {
        std::lock_guard const lock(fieldMutex_);
        tokenizer = tokenizer_;
    }
    base = absoluteFrameBase_;
    auto const encodedFrames = frameOutput->shape()[2];
    std::vector<std::int64_t> tokens;
    std::vector<TokenTiming> timings;
    // Greedy transducer decoding: one encoder frame is offered repeatedly until the blank wins,
    // and only then does time move on. The frame's input is built once and shared by all its
    // symbols.
    for (std::int64_t t = 0; t < encodedFrames; ++t) {
        auto const x = MLFeatureValue::make(detail::encoderFrame(*frameOutput, t));
        // The limit ends a frame on which the model keeps emitting symbols; decoding then goes on
        // with the next frame, keeping the symbols found.
        for (int symbols = 0; symbols < maxSymbolsPerFrame; ++symbols) {
            auto const token = MLFeatureValue::make(detail::int32Array({ 1, 1 }, next.lastToken));
            auto const tokenLength = MLFeatureValue::make(detail::int32Array({ 1 }, 1));
            std::shared_ptr<MLMultiArray> logits;
            std::shared_ptr<MLMultiArray> hOut;
            std::shared_ptr<MLMultiArray> cOut;
            // The fused model does the decoder and joint steps in one prediction. Both branches
            // must leave logits, hOut and cOut set, as the code after them relies on all three.
            if (models_.decoderJoint) {
                auto fusedInput = std::make_shared<MLDictionaryFeatureProvider>(NemotronFeatures { { "token", token },
                    { "token_length", tokenLength }, { "h_in", MLFeatureValue::make(next.hState) },
                    { "c_in", MLFeatureValue::make(next.cState) }, { "encoder", x } });
                auto const out = co_await models_.decoderJoint->predictionAsync(std::move(fusedInput));
                // Logits skip the float32 check because firstArgMax can read other element types
                // too.
                logits = detail::outputArray(*out, "logits");
                hOut = checkedFloatOutput(*out, "h_out", 1, anyRank);
                cOut = checkedFloatOutput(*out, "c_out", 1, anyRank);
                if (!logits || !hOut || !cOut) {
                    throw ASRError::processingFailed("Fused decoder_joint failed");
                }
            } else {
                auto decoderInput = std::make_shared<MLDictionaryFeatureProvider>(
                    NemotronFeatures { { "token", token }, { "token_length", tokenLength },
                        { "h_in", MLFeatureValue::make(next.hState) }, { "c_in", MLFeatureValue::make(next.cState) } });
                auto const decoded = co_await models_.decoder->predictionAsync(std::move(decoderInput));
                // Rank 2 is the minimum because decoderFrame reads the size and stride of axis 1.
                auto const decoderOut = checkedFloatOutput(*decoded, "decoder_out", 2, anyRank);
                hOut = checkedFloatOutput(*decoded, "h_out", 1, anyRank);
                cOut = checkedFloatOutput(*decoded, "c_out", 1, anyRank);
                if (!decoderOut || !hOut || !cOut) {
                    throw ASRError::processingFailed("Decoder failed");
                }
                auto jointInput = std::make_shared<MLDictionaryFeatureProvider>(NemotronFeatures {
                    { "encoder", x }, { "decoder", MLFeatureValue::make(decoderFrame(*decoderOut)) } });
                auto const joined = co_await models_.joint->predictionAsync(std::move(jointInput));
                logits = detail::outputArray(*joined, "logits");
                if (!logits) {
                    throw ASRError::processingFailed("Joint failed");
                }
            }
            auto const k = firstArgMax(*logits);
            // Reached when the logits are empty or all NaN. Failing here keeps -1 from being
            // recorded as a token id.
            if (k < 0) {
                throw ASRError::processingFailed("\"logits\" hold no number: " + arrayText(*logits));
            }
            // On a blank, hOut and cOut are dropped and lastToken stays. The decoder state
            // therefore moves only with emitted tokens, and the next frame starts from the state
            // after the last one.
            if (k == config.blankIdx) {
                break;
            }
            // Frames are counted from the last reset, not from the start of the chunk. If base is
            // 20 and t is 5, the frame is 25, giving a start of 2.00 s and an end of 2.08 s.
            // Symbols from the same frame share these times.
            auto const frame = base + t;
            TokenTiming timing;
            // An id without a vocabulary entry is still recorded, with empty text.
            timing.token = tokenizer ? tokenizer->rawToken(k).value_or("") : "";
            timing.tokenId = k;
            timing.startTime = static_cast<double>(frame) * frameSeconds;
            timing.endTime = timing.startTime + frameSeconds;
            // A fixed value, not a probability taken from the logits.
            timing.confidence = 1.0F;
            tokens.push_back(k);
            timings.push_back(std::move(timing));
            next.lastToken = static_cast<std::int32_t>(k);
            next.hState = std::move(hOut);
            next.cState = std::move(cOut);
        }
    }

    // All predictions have succeeded by now, and nothing is awaited from here on.
    state_ = std::move(next);
    // Every encoded frame advances the clock, including frames that came from zero padding, so
    // later timings count the padding as audio.
    absoluteFrameBase_ = base + encodedFrames;
    processedChunks_ += 1;
    TranscriptCallback callback;
    std::string transcript;
    {
        std::lock_guard const lock(fieldMutex_);
        // Appending only adds to the tail, so the front still holds the samples this chunk was
        // copied from, even if audio arrived during prediction.
        audioBuffer_.erase(audioBuffer_.begin(),
            audioBuffer_.begin() + static_cast<std::ptrdiff_t>(std::min(consumed, audioBuffer_.size())));
        accumulatedTokenIds_.insert(accumulatedTokenIds_.end(), tokens.begin(), tokens.end());
        accumulatedTokenTimings_.insert(accumulatedTokenTimings_.end(), std::make_move_iterator(timings.begin()),
            std::make_move_iterator(timings.end()));
        // A chunk that yields no token leaves the transcript unchanged and is not reported. The
        // text passed on is the whole utterance so far, not just the new part.
        if (!tokens.empty() && partialCallback_ && tokenizer_) {
            callback = partialCallback_;
            transcript = tokenizer_->decode(accumulatedTokenIds_);
        }
    }
    // fieldMutex_ is released, so the callback may call getPartialTranscript() or appendAudio().
    // The operation is still running, though, so it must not block until process(), finish() or
    // reset() completes: those wait for operationLock_.
    if (callback) {
        callback(transcript);
    }
}

void StreamingNemotronAsrManager::resetStates() { state_ = initialState(config()); }

// Needs operationLock_ held for the state and counters. The inner scope must end before
// resetStates(), because config() locks fieldMutex_ again.
void StreamingNemotronAsrManager::resetUtterance()
{
    {
        std::lock_guard const lock(fieldMutex_);
        audioBuffer_.clear();
        accumulatedTokenIds_.clear();
        accumulatedTokenTimings_.clear();
        lastFinishTokenTimings_.clear();
    }
    processedChunks_ = 0;
    absoluteFrameBase_ = 0;
    // The error is logged and not passed on, so that cleanup() still goes on to release the
    // models.
    try {
        resetStates();
    } catch (std::exception const& error) {
        logger_.error(std::string("Failed to reset states: ") + error.what());
    }
}

lumora::Task<void> StreamingNemotronAsrManager::reset()
{
    auto guard = co_await operationLock_.acquire();
    resetUtterance();
}

lumora::Task<void> StreamingNemotronAsrManager::cleanup()
{
    auto guard = co_await operationLock_.acquire();
    resetUtterance();
    // With the models gone, processing and finishing throw notInitialized until the next load.
    models_ = {};
    state_ = {};
    // Clearing state_ restores the default lastToken from the struct, so the blank id is set again
    // from the configuration, which clean-up keeps.
    state_.lastToken = static_cast<std::int32_t>(config().blankIdx);
    {
        // getPartialTranscript() may read the vocabulary from any thread without operationLock_,
        // so the pointer is dropped under fieldMutex_.
        std::lock_guard const lock(fieldMutex_);
        tokenizer_.reset();
    }
    logger_.info("StreamingNemotronAsrManager resources cleaned up");
}

} // namespace velquor
