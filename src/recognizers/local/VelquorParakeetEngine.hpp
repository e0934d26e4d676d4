#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/asr/BundleHub.hpp"
#include "engine/foundation/Language.hpp"
#include "recognizers/local/ParakeetTranscribing.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Spawn.hpp"

namespace velquor {
class AsrManager;
} // namespace velquor

namespace lumora {

// The application's door to the engine's offline Parakeet recogniser: the version 3 bundle with the int8 encoder,
// downloaded once, loaded into one recogniser, and float samples turned into text. However many callers ask at once,
// one preparation runs and every waiter gets its outcome; a failed one is forgotten, so the next call starts afresh.
// Every member may be called from any thread; transcriptions of several callers may overlap.
class VelquorParakeetEngine final : public ParakeetTranscribing,
                                    public std::enable_shared_from_this<VelquorParakeetEngine> {
public:
    struct Configuration {
        // The repository folder; none: the engine's default folder of the version 3 repository.
        std::optional<std::filesystem::path> folder;
        // Where the preparation and the recogniser's work run; null: a pool of the adapter's own.
        Executor* executor = nullptr;
        velquor::BundleHub hub = velquor::BundleHub::standard();
    };

    // The standard engine: the default folder, the adapter's own pool and the hub itself.
    static std::shared_ptr<VelquorParakeetEngine> create();
    static std::shared_ptr<VelquorParakeetEngine> create(Configuration configuration);

    bool isReady() const override;
    bool isInstalled() const override;
    // Both fail when the bundle loads but cannot transcribe a second of silence (a model that does not fit the
    // others).
    Task<void> prepare() override;
    // Stages the new bundle in "<models root>/.reinstall" and moves it into place once it works.
    Task<void> reinstall() override;
    // Throws ParakeetError(notReady) when a finished preparation left no recogniser, else the preparation's and the
    // recogniser's errors unchanged.
    Task<std::string> transcribe(std::vector<float> samples, std::optional<std::string> languageCode) override;

private:
    explicit VelquorParakeetEngine(Configuration configuration);
    static Task<void> preparationBody(std::shared_ptr<VelquorParakeetEngine> self);
    static Task<void> reinstallationBody(std::shared_ptr<VelquorParakeetEngine> self);
    // Waits for `preparation`; a failed one is forgotten so that the next call starts afresh.
    Task<void> join(std::shared_ptr<TaskHandle> preparation);
    std::filesystem::path repositoryFolder() const;
    // Loads the bundle of `folder` into a recogniser and checks that it transcribes.
    static Task<std::shared_ptr<velquor::AsrManager>> loadChecked(
        std::shared_ptr<VelquorParakeetEngine> self, std::filesystem::path folder);

    Configuration const configuration_;
    Executor& executor_;

    mutable std::mutex lock_; // guards: manager_, ready_, prepareTask_; never held across a suspension
    std::shared_ptr<velquor::AsrManager> manager_;
    bool ready_ = false;
    std::shared_ptr<TaskHandle> prepareTask_;
};

// The engine's hint for a language code: the language whose code is exactly `code` (one of 28 lower-case codes), else
// none.
std::optional<velquor::Language> parakeetLanguageHint(std::optional<std::string> const& code);

// One transcription on `manager` from a fresh decoder state, with the code's hint; the engine's text as it is.
// Throws the recogniser's errors.
Task<std::string> transcribeSamples(
    std::vector<float> samples, std::shared_ptr<velquor::AsrManager> manager, std::optional<std::string> languageCode);

} // namespace lumora
