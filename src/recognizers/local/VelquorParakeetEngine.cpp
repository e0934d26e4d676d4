/*
 * Fetches a speech recognition bundle, loads it into one recogniser and turns samples into text
 * with it. prepare() and reinstall() start their work as the shared task prepareTask_ and wait for
 * it through join(); the work builds a recogniser in loadChecked() and publishes manager_ and
 * ready_ together under lock_. transcribe() goes through prepare() first and then runs on its own
 * copy of the recogniser's pointer. ready_ stays set during a reinstallation, so the earlier
 * recogniser goes on serving until the new one replaces it.
 */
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

// Built on first use and shared by the engines that were configured without an executor; two
// threads bound how much of their work runs at once.
Executor& preparationPool()
{
    // Joined at exit; preparations mostly wait on the hub, transcriptions run on the recogniser.
    static ThreadPool pool(2);
    return pool;
}

// One second of silence: enough for every model of the bundle to run once.
constexpr std::size_t probeSamples = 16'000;

} // namespace

std::shared_ptr<VelquorParakeetEngine> VelquorParakeetEngine::create() { return create(Configuration {}); }

std::shared_ptr<VelquorParakeetEngine> VelquorParakeetEngine::create(Configuration configuration)
{
    // The constructor is private, which std::make_shared cannot reach. A shared owner is needed
    // because prepare() and reinstall() call shared_from_this().
    return std::shared_ptr<VelquorParakeetEngine>(new VelquorParakeetEngine(std::move(configuration)));
}

// The executor is read from configuration_, since the parameter has been moved from by then; this
// relies on configuration_ being declared before executor_. A configured executor is held by
// reference and must outlive the engine.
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

std::filesystem::path VelquorParakeetEngine::repositoryFolder() const
{
    return configuration_.folder
        ? *configuration_.folder
        : velquor::MLModelConfigurationUtils::defaultModelsDirectory(velquor::Repo::parakeetV3);
}

// Asks about the files on disk and not about ready_, so it can be true before anything is loaded.
bool VelquorParakeetEngine::isInstalled() const
{
    try {
        return velquor::AsrModels::modelsExist(repositoryFolder(), AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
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
            // Checking and spawning under one lock keeps two callers from starting two
            // preparations. The body takes lock_ itself, so the executor must not run it on this
            // thread inside spawn. The shared pointer handed over keeps the engine alive until the
            // body ends, even if the callers let go of it.
            prepareTask_ = std::make_shared<TaskHandle>(spawn(executor_, preparationBody(shared_from_this())));
        }
        preparation = prepareTask_;
    }
    co_await join(std::move(preparation));
}

Task<void> VelquorParakeetEngine::reinstall()
{
    std::shared_ptr<TaskHandle> earlier;
    {
        std::lock_guard lock(lock_);
        earlier = prepareTask_;
    }
    if (earlier) {
        try {
            co_await earlier->join(); // one change of the folder at a time
        } catch (...) {
            // the reinstallation replaces whatever it left
        }
    }
    std::shared_ptr<TaskHandle> reinstallation;
    {
        std::lock_guard lock(lock_);
        // Two callers that waited for the same earlier task meet here: the first finds
        // prepareTask_ empty or still equal to `earlier` and starts the work, the second finds the
        // first one's task and joins it, so one reinstallation serves both.
        if (!prepareTask_ || prepareTask_ == earlier) {
            prepareTask_ = std::make_shared<TaskHandle>(spawn(executor_, reinstallationBody(shared_from_this())));
        }
        reinstallation = prepareTask_;
    }
    co_await join(std::move(reinstallation));
}

Task<void> VelquorParakeetEngine::join(std::shared_ptr<TaskHandle> preparation)
{
    std::exception_ptr failure;
    try {
        co_await preparation->join();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::lock_guard lock(lock_);
        // Several waiters may see the same failure, and a new task may have started before the
        // last of them gets here; the comparison keeps a late waiter from forgetting that newer
        // task.
        if (prepareTask_ == preparation) {
            prepareTask_.reset();
        }
        std::rethrow_exception(failure);
    }
}

Task<std::shared_ptr<velquor::AsrManager>> VelquorParakeetEngine::loadChecked(
    std::shared_ptr<VelquorParakeetEngine> self, std::filesystem::path folder)
{
    auto models = co_await velquor::AsrModels::load(std::move(folder), std::nullopt, AsrModelVersion::v3,
        ParakeetEncoderPrecision::int8, std::nullopt, {}, self->configuration_.hub);
    auto manager = velquor::AsrManager::create(velquor::ASRConfig::defaults(), std::nullopt, &self->executor_);
    manager->loadModels(std::move(models));
    // Models that load one by one may still not fit together (a decoder of another depth): only a run shows it.
    co_await transcribeSamples(std::vector<float>(probeSamples, 0.0F), manager, std::nullopt);
    co_return manager;
}

Task<void> VelquorParakeetEngine::preparationBody(std::shared_ptr<VelquorParakeetEngine> self)
{
    {
        std::lock_guard lock(self->lock_);
        if (self->ready_) {
            co_return;
        }
    }
    auto const folder = co_await velquor::AsrModels::download(self->configuration_.folder, false, AsrModelVersion::v3,
        ParakeetEncoderPrecision::int8, {}, self->configuration_.hub);
    auto manager = co_await loadChecked(self, folder);
    // Reached after the probe run has succeeded, as an error in the download or the check leaves
    // the coroutine earlier. Setting both fields under one lock means that whoever sees ready_
    // also finds a recogniser.
    std::lock_guard lock(self->lock_);
    self->manager_ = std::move(manager);
    self->ready_ = true;
}

Task<void> VelquorParakeetEngine::reinstallationBody(std::shared_ptr<VelquorParakeetEngine> self)
{
    namespace fs = std::filesystem;
    // The engine keeps the files under the repository's own folder name, beside the folder it is given.
    auto const name = velquor::folderName(velquor::Repo::parakeetV3);
    // For a folder "/models/a" the files are expected in "/models/<name>" and staged in
    // "/models/.reinstall/<name>". Staying under one parent lets the swap below be plain renames
    // instead of copies.
    auto const installed = self->repositoryFolder().parent_path() / name;
    auto const staging = installed.parent_path() / ".reinstall";
    auto const staged = staging / name;
    std::exception_ptr failure;
    std::shared_ptr<velquor::AsrManager> manager;
    try {
        auto const folder = co_await velquor::AsrModels::download(
            staged, true, AsrModelVersion::v3, ParakeetEncoderPrecision::int8, {}, self->configuration_.hub);
        manager = co_await loadChecked(self, folder);
    } catch (...) {
        failure = std::current_exception();
    }
    // Given to the cleanup calls so that an error in them does not replace the failure being
    // reported.
    std::error_code ignored;
    if (failure) {
        fs::remove_all(staging, ignored); // the installed bundle is untouched
        std::rethrow_exception(failure);
    }
    // The new files take the installed folder's place; the old ones go only once they have.
    auto const previous = staging / (name + ".previous");
    // An interrupted run may have left this folder, and a directory cannot be renamed onto one
    // that is not empty.
    fs::remove_all(previous, ignored);
    // Looks at the entry itself without following a link, so a link whose target is gone still
    // counts and is moved aside.
    bool const hadOne = fs::exists(fs::symlink_status(installed));
    if (hadOne) {
        fs::rename(installed, previous);
    }
    try {
        fs::rename(staged, installed);
    } catch (...) {
        if (hadOne) {
            fs::rename(previous, installed, ignored);
        }
        throw;
    }
    // The replaced bundle lies inside the staging folder and goes with it.
    fs::remove_all(staging, ignored);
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
        // The copy shares ownership, so a reinstallation that replaces manager_ does not destroy
        // the recogniser under this transcription.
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
    // The state and the by-value `manager` live in the coroutine's frame, so both last across the
    // suspension.
    auto result = co_await manager->transcribe(std::move(samples), state, parakeetLanguageHint(languageCode));
    co_return std::move(result.text);
}

} // namespace lumora
