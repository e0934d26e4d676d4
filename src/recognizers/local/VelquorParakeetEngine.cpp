#include "recognizers/local/VelquorParakeetEngine.hpp"

#include "engine/asr/AsrManager.hpp"
#include "engine/asr/AsrModels.hpp"
#include "engine/foundation/MLModelConfigurationUtils.hpp"
#include "recognizers/local/ParakeetError.hpp"
#include "runtime/ThreadPool.hpp"

namespace lumora {
namespace {

using velquor::AsrModelVersion;
using velquor::ParakeetEncoderPrecision;

Executor& preparationPool()
{
    // Joined at exit; preparations mostly wait on the hub, transcriptions run on the recogniser.
    static ThreadPool pool(2);
    return pool;
}

} // namespace

std::shared_ptr<VelquorParakeetEngine> VelquorParakeetEngine::create() { return create(Configuration {}); }

std::shared_ptr<VelquorParakeetEngine> VelquorParakeetEngine::create(Configuration configuration)
{
    return std::shared_ptr<VelquorParakeetEngine>(new VelquorParakeetEngine(std::move(configuration)));
}

VelquorParakeetEngine::VelquorParakeetEngine(Configuration configuration)
    : configuration_(std::move(configuration))
    , executor_(configuration_.executor != nullptr ? *configuration_.executor : preparationPool())
{
}

bool VelquorParakeetEngine::isReady() const
{
    std::lock_guard lock(lock_);
    return ready_;
}

bool VelquorParakeetEngine::isInstalled() const
{
    try {
        auto const folder = configuration_.folder
            ? *configuration_.folder
            : velquor::MLModelConfigurationUtils::defaultModelsDirectory(velquor::Repo::parakeetV3);
        return velquor::AsrModels::modelsExist(folder, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
    } catch (std::exception const&) {
        return false; // no data folder: nothing can be installed in it
    }
}

Task<void> VelquorParakeetEngine::prepare()
{
    std::shared_ptr<TaskHandle> preparation;
    {
        std::lock_guard lock(lock_);
        if (ready_) {
            co_return;
        }
        if (!prepareTask_) {
            prepareTask_ = std::make_shared<TaskHandle>(spawn(executor_, preparationBody(shared_from_this())));
        }
        preparation = prepareTask_;
    }
    std::exception_ptr failure;
    try {
        co_await preparation->join();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::lock_guard lock(lock_);
        if (prepareTask_ == preparation) {
            prepareTask_.reset();
        }
        std::rethrow_exception(failure);
    }
}

Task<void> VelquorParakeetEngine::preparationBody(std::shared_ptr<VelquorParakeetEngine> self)
{
    {
        std::lock_guard lock(self->lock_);
        if (self->ready_) {
            co_return;
        }
    }
    auto const& hub = self->configuration_.hub;
    auto const folder = co_await velquor::AsrModels::download(
        self->configuration_.folder, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, {}, hub);
    auto models = co_await velquor::AsrModels::load(
        folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, std::nullopt, {}, hub);
    auto manager = velquor::AsrManager::create(velquor::ASRConfig::defaults(), std::nullopt, &self->executor_);
    manager->loadModels(std::move(models));
    std::lock_guard lock(self->lock_);
    self->manager_ = std::move(manager);
    self->ready_ = true;
}

Task<std::string> VelquorParakeetEngine::transcribe(std::vector<float> samples, std::optional<std::string> languageCode)
{
    co_await prepare();
    std::shared_ptr<velquor::AsrManager> manager;
    {
        std::lock_guard lock(lock_);
        manager = manager_;
    }
    if (!manager) {
        throw ParakeetError(ParakeetError::Kind::notReady);
    }
    co_return co_await transcribeSamples(std::move(samples), std::move(manager), std::move(languageCode));
}

std::optional<velquor::Language> parakeetLanguageHint(std::optional<std::string> const& code)
{
    return code ? velquor::languageFromRaw(*code) : std::nullopt;
}

Task<std::string> transcribeSamples(
    std::vector<float> samples, std::shared_ptr<velquor::AsrManager> manager, std::optional<std::string> languageCode)
{
    // A state of its own per call: overlapping calls on one recogniser share nothing, and a failure leaves nothing.
    auto state = velquor::TdtDecoderState::make(manager->decoderLayerCount());
    auto result = co_await manager->transcribe(std::move(samples), state, parakeetLanguageHint(languageCode));
    co_return std::move(result.text);
}

} // namespace lumora
