#include "engine/asr/streaming/StreamingUnifiedAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/AsrModelsError.hpp"
#include "engine/asr/detail/ShapeText.hpp"
#include "engine/asr/detail/SpaceTrim.hpp"
#include "engine/asr/streaming/Tokenizer.hpp"
#include "engine/asr/streaming/detail/LockHandOff.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "engine/asr/streaming/unified/UnifiedEncoderFeatureProvider.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/download/ModelHub.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace velquor {
namespace {

namespace unifiedFiles = ModelNames::ParakeetUnified;
using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;

// A compiled model counts only with its description inside.
bool presentFile(std::filesystem::path const& at)
{
    if (!ModelHub::isWholeModel(at)) {
        return false;
    }
    return at.extension() != ".mlmodelc" || ModelHub::isWholeModel(at / "coremldata.bin");
}

std::string trimmed(std::string const& text) { return std::string(detail::trimmedOfSpacesAndTabs(text)); }

// The vocabulary's word-boundary mark, U+2581.
constexpr std::string_view boundaryMark = "\xE2\x96\x81";

std::string spokenText(std::string piece)
{
    for (auto at = piece.find(boundaryMark); at != std::string::npos; at = piece.find(boundaryMark, at + 1)) {
        piece.replace(at, boundaryMark.size(), " ");
    }
    return piece;
}

} // namespace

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

std::string StreamingUnifiedAsrManager::encoderFile() const
{
    return unifiedFiles::streamingEncoderFile(encoderPrecision_, config_.contextSuffix());
}

std::string StreamingUnifiedAsrManager::displayName() const
{
    return "Parakeet Unified 0.6B (" + std::to_string(config_.latencyMs()) + "ms)";
}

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
    auto const encoder = encoderFile();
    // Any one file the load reads missing makes the download; the hub keeps the files already there.
    std::vector<std::string> const needed { encoder, std::string(unifiedFiles::decoderFile),
        std::string(unifiedFiles::jointDecisionFile), std::string(unifiedFiles::vocab) };
    bool const cached = std::all_of(
        needed.begin(), needed.end(), [&](auto const& name) { return presentFile(repositoryFolder / name); });
    if (cached) {
        logger_.info("Using cached Parakeet Unified models at " + repositoryFolder.string());
    } else {
        logger_.info("Downloading Parakeet Unified models to " + base.string() + "...");
        auto variant
            = encoderPrecision_ == UnifiedEncoderPrecision::fp16 ? std::optional<std::string>("fp16") : std::nullopt;
        std::set<std::string> encoderName;
        encoderName.insert(encoder);
        co_await ModelHub::download(
            Repo::parakeetUnified, base, std::move(variant), std::move(encoderName), std::move(progressHandler));
    }
    co_await loadFrom(repositoryFolder);
}

lumora::Task<void> StreamingUnifiedAsrManager::loadModels() { return loadModels(std::nullopt, std::nullopt, {}); }

lumora::Task<void> StreamingUnifiedAsrManager::loadModels(std::filesystem::path folder)
{
    auto guard = co_await operationLock_.acquire();
    co_await loadFrom(std::move(folder));
}

lumora::Task<void> StreamingUnifiedAsrManager::loadFrom(std::filesystem::path folder)
{
    logger_.info("Loading Parakeet Unified CoreML models from " + folder.string() + "...");
    config_.validate();
    auto const encoderName = encoderFile();
    std::vector<std::string> const needed { encoderName, std::string(unifiedFiles::decoderFile),
        std::string(unifiedFiles::jointDecisionFile), std::string(unifiedFiles::vocab) };
    for (auto const& name : needed) {
        if (!presentFile(folder / name)) {
            throw AsrModelsError::modelNotFound(name, folder / name);
        }
    }
    auto const configured = mlConfiguration();
    auto const cpuOnly = MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuOnly);
    // The 8-bit encoder prefers the Neural Engine over the GPU.
    auto const encoderConfiguration
        = encoderPrecision_ == UnifiedEncoderPrecision::int8 && configured.computeUnits == MLComputeUnits::all
        ? MLModelConfigurationUtils::defaultConfiguration(MLComputeUnits::cpuAndNeuralEngine)
        : configured;
    Models models;
    models.encoder = loadModel(folder / encoderName, encoderConfiguration);
    models.decoder = loadModel(folder / std::string(unifiedFiles::decoderFile), cpuOnly);
    models.jointDecision = loadModel(folder / std::string(unifiedFiles::jointDecisionFile), cpuOnly);
    auto tokenizer = Tokenizer::load(folder / std::string(unifiedFiles::vocab));
    models.rnntDecoder.emplace(models.decoder, models.jointDecision, config_);
    models.melFrontEnd.emplace(config_.melFeatures, config_.windowSamples());

    models_ = std::move(models);
    if (!windower_) {
        windower_.emplace(config_);
    }
    {
        std::lock_guard const lock(fieldMutex_);
        tokenizer_ = std::move(tokenizer);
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
    std::lock_guard const lock(fieldMutex_);
    samples_.insert(samples_.end(), samples.begin(), samples.end());
}

lumora::Task<void> StreamingUnifiedAsrManager::processBufferedAudio()
{
    auto guard = co_await operationLock_.acquire();
    if (!models_.complete()) {
        throw ASRError::notInitialized();
    }
    co_await drainWindows(false);
}

lumora::Task<std::string> StreamingUnifiedAsrManager::finish()
{
    auto guard = co_await operationLock_.acquire();
    {
        std::lock_guard const lock(fieldMutex_);
        if (!models_.complete() || !tokenizer_) {
            throw ASRError::notInitialized();
        }
    }
    co_await drainWindows(true);
    co_return getPartialTranscript();
}

lumora::Task<void> StreamingUnifiedAsrManager::drainWindows(bool isFinal)
{
    while (true) {
        std::int64_t total = 0;
        {
            std::lock_guard const lock(fieldMutex_);
            total = samplesGlobalStart_ + static_cast<std::int64_t>(samples_.size());
        }
        auto const window = windower_->nextWindow(total, isFinal);
        if (!window) {
            break;
        }
        co_await processWindow(*window);
        trimConsumedSamples();
    }
}

lumora::Task<void> StreamingUnifiedAsrManager::processWindow(UnifiedStreamingWindower::Window window)
{
    auto const windowSamples = config_.windowSamples();
    std::vector<float> audio(static_cast<std::size_t>(windowSamples), 0.0F);
    std::int64_t valid = 0;
    {
        std::lock_guard const lock(fieldMutex_);
        auto const localStart = window.startSample - samplesGlobalStart_;
        auto const localEnd = window.endSample - samplesGlobalStart_;
        if (localStart < 0 || localEnd > static_cast<std::int64_t>(samples_.size()) || localEnd < localStart) {
            throw ASRError::processingFailed("Streaming window out of range (trimmed too aggressively)");
        }
        valid = std::min(localEnd - localStart, windowSamples);
        std::copy_n(samples_.begin() + localStart, valid, audio.begin());
    }
    auto const [features, length] = models_.melFrontEnd->extract(audio, valid);
    auto const input = std::make_shared<UnifiedEncoderFeatureProvider>(
        std::set<std::string> { "mel", "mel_length" }, MLFeatureValue::make(features), MLFeatureValue::make(length));
    auto const output = co_await models_.encoder->predictionAsync(input);
    auto const encoderOut = detail::outputArray(*output, "encoder");
    auto const encoderLength = detail::outputArray(*output, "encoder_length");
    if (!encoderOut || !encoderLength) {
        throw ASRError::processingFailed("Unified encoder failed to produce output");
    }
    if (encoderOut->shape().size() < 3) {
        throw ASRError::processingFailed(
            "\"encoder\" must have three dimensions, got " + detail::shapeList(encoderOut->shape()));
    }
    if (encoderLength->count() < 1 || !(encoderLength->value(0) >= 0.0)) {
        throw ASRError::processingFailed("\"encoder_length\" must hold a count that is not negative");
    }
    auto const validFrames = std::min(static_cast<std::int64_t>(encoderLength->value(0)), encoderOut->shape()[2]);
    auto const from = windower_->decodedFrames - window.startFrame;
    auto const to = validFrames - window.rightContextFrames;
    if (from < 0 || to <= from) {
        co_return;
    }
    auto const emissions = models_.rnntDecoder->decode(*encoderOut, from, to, window.startFrame);
    // Counted only once decoded: a failed decode leaves these frames to the next window, which holds them too.
    windower_->decodedFrames += to - from;
    if (emissions.empty()) {
        co_return;
    }
    TranscriptCallback callback;
    std::string transcript;
    {
        std::lock_guard const lock(fieldMutex_);
        if (tokenizer_) {
            auto const secondsPerFrame
                = static_cast<double>(config_.frameSamples) / static_cast<double>(config_.sampleRate);
            for (auto const& emission : emissions) {
                auto const piece = tokenizer_->rawToken(emission.token);
                if (!piece) {
                    continue;
                }
                auto text = spokenText(*piece);
                transcriptCache_ += text;
                auto const start = static_cast<double>(emission.frame) * secondsPerFrame;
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
    if (callback) {
        callback(transcript);
    }
}

void StreamingUnifiedAsrManager::trimConsumedSamples()
{
    auto const cutoff = windower_->consumedSamples - config_.windowSamples();
    std::lock_guard const lock(fieldMutex_);
    if (cutoff <= samplesGlobalStart_) {
        return;
    }
    auto const drop = cutoff - samplesGlobalStart_;
    if (static_cast<std::int64_t>(samples_.size()) < drop) {
        return;
    }
    samples_.erase(samples_.begin(), samples_.begin() + drop);
    samplesGlobalStart_ = cutoff;
}

std::string StreamingUnifiedAsrManager::getPartialTranscript()
{
    std::lock_guard const lock(fieldMutex_);
    return trimmed(transcriptCache_);
}

std::vector<TokenTiming> StreamingUnifiedAsrManager::consumeTokenTimings()
{
    std::lock_guard const lock(fieldMutex_);
    std::vector<TokenTiming> taken(pendingTokenTimings_.begin(), pendingTokenTimings_.end());
    pendingTokenTimings_.clear();
    return taken;
}

std::vector<WordTiming> StreamingUnifiedAsrManager::consumeWordTimings()
{
    return buildWordTimings(consumeTokenTimings());
}

void StreamingUnifiedAsrManager::setPartialTranscriptCallback(TranscriptCallback callback)
{
    std::lock_guard const lock(fieldMutex_);
    partialCallback_ = std::move(callback);
}

void StreamingUnifiedAsrManager::resetStream()
{
    {
        std::lock_guard const lock(fieldMutex_);
        samples_.clear();
        samplesGlobalStart_ = 0;
        transcriptCache_.clear();
        pendingTokenTimings_.clear();
    }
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
    models_ = {};
    {
        std::lock_guard const lock(fieldMutex_);
        tokenizer_.reset();
    }
    logger_.info("StreamingUnifiedAsrManager resources cleaned up");
}

} // namespace velquor
