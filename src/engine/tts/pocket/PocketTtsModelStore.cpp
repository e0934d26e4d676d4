/*
 * Loads one language's speech models and constants from disk and hands them out. A load first has
 * the pack put on disk, records the language root, builds a complete local result along one of two
 * paths chosen by the placement, and only then publishes it. The asynchronous calls hold a turn
 * from start to end, so one can suspend without another starting the same work, while a mutex
 * covers just the short reads and writes of the shared members. Accessors take that mutex and
 * return copies, and those that need an item which is not there throw.
 */
#include "engine/tts/pocket/PocketTtsModelStore.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsResourceDownloader.hpp"
#include "engine/tts/pocket/PocketTtsVoiceCloner.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

namespace velquor {

using lumora::coreml::MLComputeUnits;
using lumora::coreml::MLModel;
using lumora::coreml::MLModelConfiguration;

namespace {

// Converts to seconds in double, so fractions survive: 1,500,000,000 ns give 1.5, which the
// callers log as "1.50s".
double storeSecondsBetween(std::chrono::nanoseconds start, std::chrono::nanoseconds end)
{
    return std::chrono::duration<double>(end - start).count();
}

MLModelConfiguration configuration(MLComputeUnits units)
{
    MLModelConfiguration result;
    result.computeUnits = units;
    return result;
}

} // namespace

// The clock is kept by reference and must outlive the store.
PocketTtsModelStore::PocketTtsModelStore(PocketTtsLanguage language, std::optional<std::filesystem::path> directory,
    PocketTtsPrecision precision, PocketTtsModelPlacement placement, lumora::Executor& executor,
    lumora::Clock const& clock)
    : language_(language)
    , directory_(std::move(directory))
    , precision_(precision)
    , placement_(placement)
    , clock_(clock)
    , turn_(executor)
{
}

// A second caller waits for the turn, then finds loaded_ set and returns without touching the
// disk. An exception leaves loaded_ empty and releases the turn, so the next caller starts over.
lumora::Task<void> PocketTtsModelStore::loadIfNeeded()
{
    auto turn = co_await turn_.acquire();
    {
        // This scope ends before the co_await below: the coroutine may resume on another thread,
        // and a std::mutex must be unlocked by the thread that locked it.
        std::lock_guard const lock(mutex_);
        if (loaded_) {
            co_return;
        }
    }
    auto const root = co_await PocketTtsResourceDownloader::ensureModels(language_, directory_, precision_, placement_);
    {
        // Recorded before any model loads, so repoDir(), voiceData() and isMimiEncoderAvailable()
        // have their root even if the loading below throws.
        std::lock_guard const lock(mutex_);
        languageRootDirectory_ = root;
    }
    logger_.info("Loading PocketTTS CoreML models (language=" + std::string(rawValue(language_))
        + ", precision=" + (precision_ == PocketTtsPrecision::fp16 ? "fp16" : "int8") + ")...");
    // The state placement's models need a runtime with model state and multifunction models, which this one always
    // has: there is no older system to refuse.
    auto result = placement_ == PocketTtsModelPlacement::aneState ? loadStatePipelineModels(root) : loadClassic(root);
    // The models were loaded without the mutex, so accessors were not held up meanwhile. They see
    // either no result or the whole one, because it is moved in under a single lock.
    std::lock_guard const lock(mutex_);
    loaded_ = std::move(result);
}

// Leaves cond, flowlmStep, flowDecoder and both layer key sets empty, so under this placement
// their throwing accessors report modelNotFound even after a successful load.
PocketTtsModelStore::Loaded PocketTtsModelStore::loadStatePipelineModels(std::filesystem::path const& root) const
{
    auto const started = clock_.uptime();
    auto const stateFile = root / "pocket_state.mlmodelc";
    // Both state models come from the same file; only functionName differs, which is why each call
    // builds its own configuration.
    auto function = [&](char const* name) {
        auto configured = configuration(MLComputeUnits::cpuAndNeuralEngine);
        configured.functionName = name;
        return MLModel::load(stateFile, configured);
    };
    Loaded result;
    result.stateModels = PocketTtsStateModels { function("prefill"), function("generate") };
    logger_.info("Loaded pocket_state.mlmodelc (functions: prefill, generate; computeUnits=cpuAndNeuralEngine)");
    result.mimiDecoder = MLModel::load(root / "mimi_decoder.mlmodelc", configuration(MLComputeUnits::cpuOnly));
    // The names are read from the model just loaded, so this must follow the decoder's load. A
    // discovery error ends the load before anything is published.
    result.mimiKeys = PocketTtsMimiKeys::discover(*result.mimiDecoder);
    logger_.info("Loaded mimi_decoder.mlmodelc (computeUnits=cpuOnly)");
    logger_.info(fmt::format(
        "PocketTTS state-pipeline models loaded in {:.2f}s", storeSecondsBetween(started, clock_.uptime())));
    result.constants = PocketTtsConstantsLoader::load(root);
    logger_.info("PocketTTS constants loaded");
    return result;
}

// Serves every placement but aneState and leaves stateModels empty, so stateModels() throws after
// this path.
PocketTtsModelStore::Loaded PocketTtsModelStore::loadClassic(std::filesystem::path const& root) const
{
    bool const ane = placement_ == PocketTtsModelPlacement::ane;
    auto const a = configuration(MLComputeUnits::all);
    // Only the flow-LM step model's compute units depend on the placement; the other three models
    // get the same units either way.
    auto const b = configuration(ane ? MLComputeUnits::cpuAndNeuralEngine : MLComputeUnits::all);
    auto const c = configuration(MLComputeUnits::all);
    auto const d = configuration(MLComputeUnits::cpuOnly);
    auto const started = clock_.uptime();
    // Inside this lambda the parameter hides the function configuration(). The log line shows the
    // compute units as the enum's integer value.
    auto load = [&](std::string const& file, MLModelConfiguration const& configuration) {
        auto model = MLModel::load(root / file, configuration);
        logger_.info(
            "Loaded " + file + " (computeUnits=" + std::to_string(static_cast<int>(configuration.computeUnits)) + ")");
        return model;
    };
    Loaded result;
    result.cond = load(ane ? "cond_prefill_ane.mlmodelc" : "cond_prefill.mlmodelc", a);
    // The placement is tested before the precision: with ane, int8 and fp16 both load
    // flowlm_step_ane.mlmodelc, and the precision picks a file only otherwise.
    result.flowlmStep = load(ane                     ? "flowlm_step_ane.mlmodelc"
            : precision_ == PocketTtsPrecision::int8 ? "flowlm_stepv2.mlmodelc"
                                                     : "flowlm_step.mlmodelc",
        b);
    result.flowDecoder = load("flow_decoder_fused.mlmodelc", c);
    result.mimiDecoder = load("mimi_decoder.mlmodelc", d);
    auto const layers = transformerLayers(language_);
    // The ane models use fixed output names, so their keys are built from the layer count alone.
    // The others are read from the model's outputs, where a mismatch with the expected layers
    // throws. Only the flow-LM keys ask for the transformer and end-of-speech outputs.
    if (ane) {
        result.condKeys = PocketTtsLayerKeys::standard(layers, false);
        result.flowlmKeys = PocketTtsLayerKeys::standard(layers, true);
    } else {
        result.condKeys = PocketTtsLayerKeys::discover(*result.cond, layers, false, "cond_prefill");
        result.flowlmKeys = PocketTtsLayerKeys::discover(*result.flowlmStep, layers, true, "flowlm_step");
    }
    result.mimiKeys = PocketTtsMimiKeys::discover(*result.mimiDecoder);
    logger_.info(fmt::format("All PocketTTS models loaded in {:.2f}s", storeSecondsBetween(started, clock_.uptime())));
    // An error here also discards the models loaded above, since they are held only by the local
    // result.
    result.constants = PocketTtsConstantsLoader::load(root);
    logger_.info("PocketTTS constants loaded");
    return result;
}

// The caller must already hold mutex_, which is not recursive and so is not locked here. The
// reference points into loaded_; accessors copy what they need before their lock ends.
PocketTtsModelStore::Loaded const& PocketTtsModelStore::loaded(char const* missing) const
{
    if (!loaded_) {
        throw PocketTTSError::modelNotFound(missing);
    }
    return *loaded_;
}

// Works for model pointers and optionals alike, since both test false when empty. It returns the
// item itself, not its content, so the key accessors dereference the result.
template <typename Item>
Item const& PocketTtsModelStore::present(Item const& item, char const* missing) const
{
    if (!item) {
        throw PocketTTSError::modelNotFound(missing);
    }
    return item;
}

// Returns the same model as condPrefill(); only the error text differs.
PocketTtsModelStore::ModelPtr PocketTtsModelStore::condStep() const
{
    std::lock_guard const lock(mutex_);
    char const* const missing = "PocketTTS cond_step model not loaded";
    return present(loaded(missing).cond, missing);
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::condPrefill() const
{
    std::lock_guard const lock(mutex_);
    char const* const missing = "PocketTTS cond_prefill model not loaded";
    return present(loaded(missing).cond, missing);
}

// False before a load and also after a state placement load, which sets no cond. It never throws,
// so callers can ask before calling condPrefill().
bool PocketTtsModelStore::hasCondPrefill() const
{
    std::lock_guard const lock(mutex_);
    return loaded_ && loaded_->cond;
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::flowlmStep() const
{
    std::lock_guard const lock(mutex_);
    char const* const missing = "PocketTTS flowlm_step model not loaded";
    return present(loaded(missing).flowlmStep, missing);
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::flowDecoder() const
{
    std::lock_guard const lock(mutex_);
    char const* const missing = "PocketTTS flow_decoder model not loaded";
    return present(loaded(missing).flowDecoder, missing);
}

// Needs no present() check, because both load paths set the decoder before their result is
// published.
PocketTtsModelStore::ModelPtr PocketTtsModelStore::mimiDecoder() const
{
    std::lock_guard const lock(mutex_);
    return loaded("PocketTTS mimi_decoder model not loaded").mimiDecoder;
}

// Dereferenced without a check: both load paths end by setting the constants. The bundle is copied
// while the lock is held.
PocketTtsConstantsBundle PocketTtsModelStore::constants() const
{
    std::lock_guard const lock(mutex_);
    return *loaded("PocketTTS constants not loaded").constants;
}

// Depends on the recorded root and not on loaded_, so it can succeed while the model accessors
// still throw.
std::filesystem::path PocketTtsModelStore::repoDir() const
{
    std::lock_guard const lock(mutex_);
    if (!languageRootDirectory_) {
        throw PocketTTSError::modelNotFound("PocketTTS repository not loaded");
    }
    return *languageRootDirectory_;
}

PocketTtsLayerKeys PocketTtsModelStore::condKeys() const
{
    std::lock_guard const lock(mutex_);
    char const* const missing = "PocketTTS cond_step layer keys not discovered";
    return *present(loaded(missing).condKeys, missing);
}

// Unlike condKeys(), gives an empty optional instead of throwing, both before a load and when the
// state placement was loaded.
std::optional<PocketTtsLayerKeys> PocketTtsModelStore::condPrefillKeys() const
{
    std::lock_guard const lock(mutex_);
    if (!loaded_) {
        return std::nullopt;
    }
    return loaded_->condKeys;
}

PocketTtsLayerKeys PocketTtsModelStore::flowlmKeys() const
{
    std::lock_guard const lock(mutex_);
    char const* const missing = "PocketTTS flowlm_step layer keys not discovered";
    return *present(loaded(missing).flowlmKeys, missing);
}

PocketTtsMimiKeys PocketTtsModelStore::mimiDecoderKeys() const
{
    std::lock_guard const lock(mutex_);
    return loaded("PocketTTS mimi_decoder keys not discovered").mimiKeys;
}

PocketTtsStateModels PocketTtsModelStore::stateModels() const
{
    std::lock_guard const lock(mutex_);
    char const* const missing = "PocketTTS state models not loaded";
    return *present(loaded(missing).stateModels, missing);
}

// Independent of loadIfNeeded(): it works from directory_, not from the language root. It shares
// the turn, though, so it waits for a pack load or voice fetch in progress. If it throws,
// mimiEncoder_ stays empty and a later call tries again.
lumora::Task<void> PocketTtsModelStore::loadMimiEncoderIfNeeded()
{
    auto turn = co_await turn_.acquire();
    {
        std::lock_guard const lock(mutex_);
        if (mimiEncoder_) {
            co_return;
        }
    }
    auto const location = co_await PocketTtsResourceDownloader::ensureMimiEncoder(directory_);
    logger_.info("Loading Mimi encoder for voice cloning...");
    auto const started = clock_.uptime();
    auto encoder = MLModel::load(location, configuration(MLComputeUnits::cpuAndGPU));
    {
        std::lock_guard const lock(mutex_);
        mimiEncoder_ = std::move(encoder);
    }
    logger_.info(fmt::format("Mimi encoder loaded in {:.2f}s", storeSecondsBetween(started, clock_.uptime())));
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::mimiEncoder() const
{
    std::lock_guard const lock(mutex_);
    return present(mimiEncoder_, "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
}

// Needs the root that loadIfNeeded() records, so it answers false before that, even if the encoder
// is on disk or already loaded.
bool PocketTtsModelStore::isMimiEncoderAvailable() const
{
    std::lock_guard const lock(mutex_);
    if (!languageRootDirectory_) {
        return false;
    }
    // The root is <repository>/v2.1/<language>, so two parents up is the repository, where the
    // encoder lies. The error_code overload turns a file system error into false instead of an
    // exception.
    std::error_code error;
    return std::filesystem::exists(
        languageRootDirectory_->parent_path().parent_path() / "mimi_encoderv2.mlmodelc", error);
}

// The pointer returned by mimiEncoder() lives until the call ends and keeps the encoder alive,
// while mutex_ is already released, so a long cloning run does not block the accessors.
PocketTtsVoiceData PocketTtsModelStore::cloneVoice(std::filesystem::path const& file) const
{
    return PocketTtsVoiceCloner::cloneVoice(file, *mimiEncoder());
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(std::span<float const> samples) const
{
    return PocketTtsVoiceCloner::cloneVoice(samples, *mimiEncoder());
}

// Takes the name by value so that it survives the suspensions. Even a cached voice waits for the
// turn, and so for a load in progress.
lumora::Task<PocketTtsVoiceData> PocketTtsModelStore::voiceData(std::string name)
{
    auto turn = co_await turn_.acquire();
    std::filesystem::path root;
    {
        // A cached voice is returned before the root is checked. The root is copied out so that
        // the fetch below can run without the mutex.
        std::lock_guard const lock(mutex_);
        if (auto found = voiceCache_.find(name); found != voiceCache_.end()) {
            co_return found->second;
        }
        if (!languageRootDirectory_) {
            throw PocketTTSError::modelNotFound("PocketTTS repository not loaded");
        }
        root = *languageRootDirectory_;
    }
    auto voice = co_await PocketTtsResourceDownloader::ensureVoice(name, language_, root);
    std::lock_guard const lock(mutex_);
    // Reached only when the fetch succeeded, so a failure is not remembered and the next request
    // tries again. The key is the name as given, not its sanitized form.
    voiceCache_[name] = voice;
    co_return voice;
}

} // namespace velquor
