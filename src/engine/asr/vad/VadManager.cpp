/*
 * Runs the voice activity model over audio in chunks of chunkSize samples. The public coroutines
 * take the mutex and hand their audio to processWindows() or chunk(); chunk() pads the window, and
 * runModel() fills the pooled input arrays, predicts and copies the outputs out. Each result
 * carries the hidden state, cell state and audio context that the next window needs, so the
 * windows of one signal must run in order. load() fetches the model through the hub before it
 * builds a manager.
 */
#include "engine/asr/vad/VadManager.hpp"

#include "engine/asr/vad/VadError.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"
#include "engine/foundation/AudioSourceFactory.hpp"
#include "engine/foundation/ModelNames+Recognition.hpp"
#include "engine/foundation/Repo.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/files/ApplicationSupport.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>

namespace velquor {
namespace {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// The model's audio input is the tail of the previous window followed by the current one.
constexpr std::int64_t vadInputLength = VadState::contextLength + VadManager::chunkSize;

std::string lowercasedName(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 may have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The exact name when it is an array; else the first name (in the provider's order) that contains it, ignoring case,
// when that one is an array. Null when missing.
std::shared_ptr<MLMultiArray> lookUpOutput(MLFeatureProvider const& prediction, std::string const& name)
{
    if (auto const exact = prediction.featureValue(name); exact && exact->multiArrayValue()) {
        return exact->multiArrayValue();
    }
    auto const wanted = lowercasedName(name);
    for (auto const& candidate : prediction.featureNames()) {
        if (lowercasedName(candidate).find(wanted) != std::string::npos) {
            auto const value = prediction.featureValue(candidate);
            return value ? value->multiArrayValue() : nullptr;
        }
    }
    return nullptr;
}

// The first `count` values of a float32 output; fewer values, or another type, fail naming the output.
std::vector<float> leadingFloats(MLMultiArray const& array, std::string const& name, std::int64_t count)
{
    // Tested before the cast below, which would otherwise read other element types as floats.
    if (array.dataType() != MLMultiArrayDataType::float32) {
        throw VadError::modelProcessingFailed(fmt::format(
            "{} holds {} {} values, not float32", name, array.count(), lumora::coreml::name(array.dataType())));
    }
    if (array.count() < count) {
        throw VadError::modelProcessingFailed(
            fmt::format("{} holds {} values, at least {} needed", name, array.count(), count));
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    auto const* data = static_cast<float const*>(array.dataPointer());
    for (std::int64_t i = 0; i < count; ++i) {
        // memoryOffset() turns the logical index into a storage position, as the array's strides
        // need not be contiguous.
        values[static_cast<std::size_t>(i)] = data[array.memoryOffset(i)];
    }
    return values;
}

} // namespace

// Sets up the members without logging, so that load() can write its own timed line instead. The
// clock is kept by address and must outlive the manager.
VadManager::VadManager(
    VadConfig config, std::shared_ptr<lumora::coreml::MLModel> vadModel, lumora::Clock const& clock, Quiet)
    : logger_("VadManager")
    , config_(config)
    , audioConverter_(static_cast<double>(sampleRate))
    , clock_(&clock)
    , vadModel_(std::move(vadModel))
{
}

// A null model is accepted here: isAvailable() then gives false and chunk() throws notInitialized.
VadManager::VadManager(VadConfig config, std::shared_ptr<lumora::coreml::MLModel> vadModel, lumora::Clock const& clock)
    : VadManager(config, std::move(vadModel), clock, Quiet {})
{
    logger_.info("VAD initialized with provided model");
}

lumora::Task<std::shared_ptr<VadManager>> VadManager::load(VadConfig config,
    std::optional<std::filesystem::path> modelDirectory, DownloadProgressHandler progressHandler,
    lumora::Clock const& clock, BundleHub hub)
{
    auto const start = clock.uptime();
    AppLogger logger("VadManager");
    // Named first: g++ 12 destroys a temporary made inside a co_await expression twice.
    auto baseFolder = modelDirectory ? *modelDirectory : defaultBaseFolder();
    auto model = co_await loadModel(config, std::move(baseFolder), std::move(progressHandler), std::move(hub), logger);
    std::shared_ptr<VadManager> manager(new VadManager(config, std::move(model), clock, Quiet {}));
    // Spans the hub's work as well as the construction, since start was taken before loadModel().
    std::chrono::duration<double> const elapsed = clock.uptime() - start;
    logger.info(fmt::format("VAD system initialized in {:.2f}s", elapsed.count()));
    co_return manager;
}

std::filesystem::path VadManager::defaultBaseFolder()
{
    return lumora::files::ApplicationSupport::fromEnvironment().engineFolder();
}

// The arguments are taken by value so that they live in the coroutine's frame while the hub's task
// is awaited; references could dangle by the time it resumes.
lumora::Task<std::shared_ptr<lumora::coreml::MLModel>> VadManager::loadModel(VadConfig config,
    std::filesystem::path baseFolder, DownloadProgressHandler progressHandler, BundleHub hub, AppLogger logger)
{
    std::string const name(ModelNames::VAD::sileroVadFile);
    auto const& required = ModelNames::VAD::requiredModels();
    std::vector<std::string> names(required.begin(), required.end());
    auto modelsFolder = baseFolder / "Models";
    auto models = co_await hub.loadModels(Repo::vad, std::move(names), std::move(modelsFolder), config.computeUnits,
        std::nullopt, std::move(progressHandler));
    auto const found = models.find(name);
    // An absent entry and a null model are treated alike, so a model returned from here is not
    // null.
    if (found == models.end() || !found->second) {
        logger.error("Failed to load VAD model from downloaded models");
        throw VadError::modelLoadingFailed();
    }
    logger.info("VAD model loaded successfully");
    co_return found->second;
}

bool VadManager::isAvailable() const
{
    std::lock_guard lock(mutex_);
    return vadModel_ != nullptr;
}

// Without inputState the chunk is judged as the start of a signal. To continue one, pass the
// outputState of the previous result.
lumora::Task<VadResult> VadManager::processChunk(std::vector<float> samples, std::optional<VadState> inputState)
{
    std::lock_guard lock(mutex_);
    co_return chunk(samples, inputState ? *inputState : VadState::initial());
}

// The single-window step shared by the whole-signal and streaming paths. It takes no lock, so the
// caller must hold the mutex: runModel() works in buffers that belong to the manager.
VadResult VadManager::chunk(std::span<float const> samples, VadState const& state)
{
    // Tested outside runModel(), whose catch would turn this into modelProcessingFailed.
    if (!vadModel_) {
        throw VadError::notInitialized();
    }
    auto const start = clock_->uptime();
    // A short chunk is filled up with its last sample, which avoids a sudden drop to zero: 1000
    // samples are followed by 3096 copies of the last one. An empty chunk becomes all zeros, and
    // samples beyond chunkSize are ignored.
    std::vector<float> window(static_cast<std::size_t>(chunkSize), samples.empty() ? 0.0F : samples.back());
    std::copy_n(samples.begin(), std::min<std::size_t>(samples.size(), window.size()), window.begin());
    auto output = runModel(window, state);
    std::chrono::duration<double> const elapsed = clock_->uptime() - start;

    VadResult result;
    result.probability = output.probability;
    result.isVoiceActive = output.probability >= config_.defaultThreshold;
    result.processingTime = elapsed.count();
    result.outputState.hiddenState = std::move(output.hiddenState);
    result.outputState.cellState = std::move(output.cellState);
    // Taken from the padded window, so after a short chunk the context may hold repeated samples.
    result.outputState.context.assign(window.end() - VadState::contextLength, window.end());
    return result;
}

VadManager::ModelOutput VadManager::runModel(std::span<float const> window, VadState const& state)
{
    try {
        auto const audio
            = memoryOptimizer_.getPooledBuffer("vad_audio_input", { 1, vadInputLength }, MLMultiArrayDataType::float32);
        auto const hidden = memoryOptimizer_.getPooledBuffer(
            "vad_hidden_state", { 1, VadState::stateLength }, MLMultiArrayDataType::float32);
        auto const cell = memoryOptimizer_.getPooledBuffer(
            "vad_cell_state", { 1, VadState::stateLength }, MLMultiArrayDataType::float32);
        // Cuts the values to limit, so a state or context longer than expected cannot run past its
        // part of the array.
        auto const fill
            = [this](MLMultiArray& array, std::int64_t offset, std::span<float const> values, std::int64_t limit) {
                  memoryOptimizer_.optimizedCopy(
                      values.first(std::min<std::size_t>(values.size(), limit)), array, offset, false);
              };
        // Comes before the fills because they write only as many values as they are given; a
        // shorter context or state would otherwise leave earlier contents in the rest of a reused
        // buffer.
        memoryOptimizer_.optimizedCopy({}, *audio, 0, true);
        fill(*audio, 0, state.context, VadState::contextLength);
        // Starts right behind the context's slots, even when the context itself is shorter.
        fill(*audio, VadState::contextLength, window, chunkSize);
        memoryOptimizer_.optimizedCopy({}, *hidden, 0, true);
        fill(*hidden, 0, state.hiddenState, VadState::stateLength);
        memoryOptimizer_.optimizedCopy({}, *cell, 0, true);
        fill(*cell, 0, state.cellState, VadState::stateLength);

        MLDictionaryFeatureProvider const input({ { "audio_input", MLFeatureValue::make(audio) },
            { "hidden_state", MLFeatureValue::make(hidden) }, { "cell_state", MLFeatureValue::make(cell) } });
        auto const prediction = vadModel_->prediction(input);

        // Logs which output is absent and throws, so the arrays used below are never null.
        auto const require = [&](char const* name, char const* logLine, char const* message) {
            auto array = lookUpOutput(*prediction, name);
            if (!array) {
                logger_.error(logLine);
                throw VadError::modelProcessingFailed(message);
            }
            return array;
        };
        auto const probability = require("vad_output", "No vad output found", "No VAD output");
        auto const newHidden
            = require("new_hidden_state", "No new hidden state output found", "No new hidden state output");
        auto const newCell = require("new_cell_state", "No new cell state output found", "No new cell state output");
        // The values are copied into vectors, so the result does not depend on the prediction's
        // arrays or on the pooled buffers that the next window overwrites.
        return { leadingFloats(*probability, "vad_output", 1).front(),
            leadingFloats(*newHidden, "new_hidden_state", VadState::stateLength),
            leadingFloats(*newCell, "new_cell_state", VadState::stateLength) };
    } catch (std::exception const& failure) {
        // Whatever std::exception the block raises, from the buffers, the model or the output
        // checks, leaves as modelProcessingFailed with its text as the message, so callers have
        // one kind to handle.
        logger_.error(std::string("Model processing failed: ") + failure.what());
        throw VadError::modelProcessingFailed(failure.what());
    }
}

// Walks the source from an initial state and gives one result per started chunk. The caller holds
// the mutex throughout. When file is given it must be the same source, since its pages are
// released as the walk passes them.
std::vector<VadResult> VadManager::processWindows(
    AudioSampleSource const& source, DiskBackedAudioSampleSource const* file)
{
    constexpr std::int64_t releaseEvery = 64 * chunkSize; // 1 MiB of samples
    std::vector<VadResult> results;
    auto const total = source.sampleCount();
    if (total <= 0) {
        return results;
    }
    // Rounded up to count a partial last chunk: 10000 samples need (10000 + 4095) / 4096 = 3
    // results.
    results.reserve(static_cast<std::size_t>((total + chunkSize - 1) / chunkSize));
    std::vector<float> window(static_cast<std::size_t>(chunkSize));
    VadState state = VadState::initial();
    for (std::int64_t offset = 0; offset < total; offset += chunkSize) {
        auto const length = std::min(chunkSize, total - offset);
        source.copySamples(window.data(), offset, length);
        // Only the samples just read are passed on. The rest of the reused buffer still holds the
        // previous window, and chunk() pads from the true last sample instead.
        results.push_back(chunk(std::span<float const>(window.data(), static_cast<std::size_t>(length)), state));
        state = results.back().outputState;
        // True after every 64th window. The next read starts at offset + chunkSize, so nothing
        // before that point is needed again.
        if (file && (offset + chunkSize) % releaseEvery == 0) {
            file->releasePagesBefore(offset + chunkSize);
        }
    }
    return results;
}

lumora::Task<std::vector<VadResult>> VadManager::process(std::vector<float> samples)
{
    std::lock_guard lock(mutex_);
    // The state runs through this one call only; a second call starts afresh.
    co_return processWindows(ArrayAudioSampleSource(std::move(samples)));
}

lumora::Task<std::vector<VadResult>> VadManager::process(std::filesystem::path file)
{
    std::lock_guard lock(mutex_);
    AudioSourceFactory const factory(*clock_);
    auto const source = factory.makeDiskBackedSource(file, sampleRate).source;
    // Declared after source, so it is destroyed first, and only once processWindows() has finished
    // reading.
    TemporaryFileGuard const temporaryFile(source);
    // Passed twice: as the samples to read and as the file whose pages can be released.
    co_return processWindows(source, &source);
}

// The buffer must not be null. It is resampled in full, by a converter set to sampleRate, before
// the first window runs.
lumora::Task<std::vector<VadResult>> VadManager::process(std::shared_ptr<lumora::audio::AudioPCMBuffer const> buffer)
{
    std::lock_guard lock(mutex_);
    co_return processWindows(ArrayAudioSampleSource(audioConverter_.resampleBuffer(*buffer)));
}

} // namespace velquor
