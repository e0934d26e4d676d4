#include "engine/tts/kokoro/VovoziVerModelStore.hpp"

#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerResourceDownloader.hpp"
#include "platform/files/Files.hpp"

#include <fmt/format.h>

namespace velquor {

namespace {

double loadSeconds(std::chrono::nanoseconds start, std::chrono::nanoseconds end)
{
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

VovoziVerModelStore::VovoziVerModelStore(std::optional<std::filesystem::path> directory,
    VovoziVerComputeUnits computeUnits, VovoziVerVariant variant, lumora::Executor& executor,
    lumora::Clock const& clock)
    : directory_(std::move(directory))
    , computeUnits_(computeUnits)
    , variant_(variant)
    , clock_(clock)
    , turn_(executor)
{
}

lumora::Task<void> VovoziVerModelStore::loadIfNeeded()
{
    auto turn = co_await turn_.acquire();
    {
        std::lock_guard const lock(mutex_);
        if (!models_.empty())
            co_return;
    }
    auto const folder = co_await VovoziVerResourceDownloader::ensureModels(variant_, directory_);
    logger_.info("Loading 7 VovoziVer CoreML models from " + folder.string() + "...");
    auto const started = clock_.uptime();
    std::map<VovoziVerStage, std::shared_ptr<lumora::coreml::MLModel>> loaded;
    for (auto const stage : allVovoziVerStages) {
        auto const bundle = std::string(bundleName(stage));
        auto const url = folder / bundle;
        if (!lumora::files::fileExists(url))
            throw VovoziVerError::modelNotLoaded(bundle);
        lumora::coreml::MLModelConfiguration configuration;
        configuration.computeUnits = computeUnits_.units(stage);
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        auto const stageStarted = clock_.uptime();
        loaded.emplace(stage, lumora::coreml::MLModel::load(url, configuration));
        logger_.info(
            fmt::format("  loaded {} in {:.0f} ms", bundle, loadSeconds(stageStarted, clock_.uptime()) * 1000.0));
    }
    logger_.info(fmt::format("All 7 VovoziVer models loaded in {:.2f}s", loadSeconds(started, clock_.uptime())));
    auto vocab = VovoziVerVocab::load(folder / std::string(ModelNames::VovoziVer::vocab));
    logger_.info("Loaded vocab (" + std::to_string(vocab.map().size()) + " entries)");
    {
        std::lock_guard const lock(mutex_);
        models_ = std::move(loaded);
        vocab_ = std::move(vocab);
        repoDirectory_ = folder;
    }
    co_await voicePackInTurn(std::string(defaultVoice(variant_)));
}

std::shared_ptr<lumora::coreml::MLModel> VovoziVerModelStore::model(VovoziVerStage stage) const
{
    auto found = stageModel(stage);
    if (!found)
        throw VovoziVerError::modelNotLoaded(std::string(bundleName(stage)));
    return found;
}

std::shared_ptr<lumora::coreml::MLModel> VovoziVerModelStore::stageModel(VovoziVerStage stage) const
{
    std::lock_guard const lock(mutex_);
    auto const found = models_.find(stage);
    return found == models_.end() ? nullptr : found->second;
}

VovoziVerVocab VovoziVerModelStore::vocabulary() const
{
    std::lock_guard const lock(mutex_);
    if (!vocab_)
        throw VovoziVerError::modelNotLoaded(std::string(ModelNames::VovoziVer::vocab));
    return *vocab_;
}

lumora::Task<VovoziVerVoicePack> VovoziVerModelStore::voicePack(std::string name)
{
    auto turn = co_await turn_.acquire();
    co_return co_await voicePackInTurn(std::move(name));
}

lumora::Task<VovoziVerVoicePack> VovoziVerModelStore::voicePackInTurn(std::string name)
{
    std::filesystem::path folder;
    {
        std::lock_guard const lock(mutex_);
        if (auto const found = voicePacks_.find(name); found != voicePacks_.end())
            co_return found->second;
        if (!repoDirectory_)
            throw VovoziVerError::modelNotLoaded("voice pack (repo not initialized)");
        folder = *repoDirectory_;
    }
    auto const file = co_await VovoziVerResourceDownloader::ensureVoicePack(name, folder, variant_);
    auto pack = VovoziVerVoicePack::load(file);
    {
        std::lock_guard const lock(mutex_);
        voicePacks_.insert_or_assign(name, pack);
    }
    logger_.info("Loaded voice pack '" + name + "'");
    co_return pack;
}

bool VovoziVerModelStore::isLoaded() const
{
    std::lock_guard const lock(mutex_);
    return models_.size() == allVovoziVerStages.size() && vocab_.has_value();
}

lumora::Task<void> VovoziVerModelStore::cleanup()
{
    auto turn = co_await turn_.acquire();
    std::lock_guard const lock(mutex_);
    models_.clear();
    vocab_.reset();
    voicePacks_.clear();
    repoDirectory_.reset();
}

std::optional<std::filesystem::path> VovoziVerModelStore::repoDirectory() const
{
    std::lock_guard const lock(mutex_);
    return repoDirectory_;
}

void VovoziVerModelStore::useModelForTesting(VovoziVerStage stage, std::shared_ptr<lumora::coreml::MLModel> model)
{
    std::lock_guard const lock(mutex_);
    if (model)
        models_.insert_or_assign(stage, std::move(model));
    else
        models_.erase(stage);
}

} // namespace velquor
