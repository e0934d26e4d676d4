#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/kokoro/VovoziVerComputeUnits.hpp"
#include "engine/tts/kokoro/VovoziVerStage.hpp"
#include "engine/tts/kokoro/VovoziVerVariant.hpp"
#include "engine/tts/kokoro/VovoziVerVocab.hpp"
#include "engine/tts/kokoro/VovoziVerVoicePack.hpp"
#include "engine/tts/mandarin/MandarinCustomLexicon.hpp"
#include "engine/tts/mandarin/MandarinG2P.hpp"
#include "engine/tts/mandarin/MandarinG2pwModel.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/AsyncLock.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velquor {

// Everything one Kokoro variant loads from disk: the seven stage models, the vocabulary and the voice packs by name,
// fetched through the resource downloader when missing, loaded once and kept until cleanup(). Every call may run from
// any thread. The asynchronous calls and cleanup() take turns for their whole run, so two overlapping first loads or
// fetches of one voice become one, and the later caller finds the result.
class VovoziVerModelStore {
public:
    // `directory` is the models folder (none: the engine's default); the stages' timings and the load times are read
    // from `clock`'s uptime; callers waiting for their turn resume on `executor`. Does no input or output.
    VovoziVerModelStore(std::optional<std::filesystem::path> directory, VovoziVerComputeUnits computeUnits,
        VovoziVerVariant variant, lumora::Executor& executor,
        lumora::Clock const& clock = lumora::SystemClock::shared());

    VovoziVerModelStore(VovoziVerModelStore const&) = delete;
    VovoziVerModelStore& operator=(VovoziVerModelStore const&) = delete;

    // Downloads what is missing, loads the seven stages and the vocabulary, commits them together, then loads the
    // variant's default voice. Returns at once when loaded. A failure before the commit leaves the store empty; a
    // failing default voice leaves it loaded. Throws the downloader's, the model layer's and VovoziVerError.
    lumora::Task<void> loadIfNeeded();

    // Throws VovoziVerError (modelNotLoaded with the bundle name).
    std::shared_ptr<lumora::coreml::MLModel> model(VovoziVerStage stage) const;
    // The stage's model, or null.
    std::shared_ptr<lumora::coreml::MLModel> stageModel(VovoziVerStage stage) const;
    // Throws VovoziVerError (modelNotLoaded with "vocab.json").
    VovoziVerVocab vocabulary() const;
    // The named voice, fetched and read on first use. Throws VovoziVerError (modelNotLoaded before the first load),
    // the downloader's and the pack's errors; nothing is kept after a failure.
    lumora::Task<VovoziVerVoicePack> voicePack(std::string name);
    bool isLoaded() const;

    // The Mandarin text front end over the model folder's pinyin dictionaries, segmentation tables and polyphone
    // model, built on first use and kept. Throws VovoziVerError (inputProcessingFailed on another variant,
    // modelNotLoaded before the first load), the downloader's and the dictionaries' errors; nothing is kept then.
    // Missing or unreadable segmentation tables or polyphone files leave those parts out.
    lumora::Task<std::shared_ptr<MandarinG2P>> mandarinG2PPipeline();
    // The polyphone model of the folder's "g2pw" files, or null (logged) when they cannot be had or loaded.
    lumora::Task<std::shared_ptr<MandarinG2pwModel const>> loadMandarinG2pw(std::filesystem::path repoDirectory);
    // Kept for the pipeline built later, and put into one already built.
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    std::shared_ptr<MandarinCustomLexicon const> mandarinCustomLexicon() const;

    // Drops the models, the vocabulary, the voices, the model folder and the Mandarin pipeline; the settings and the
    // Mandarin custom lexicon stay.
    lumora::Task<void> cleanup();

    std::optional<std::filesystem::path> const& directory() const { return directory_; }
    VovoziVerComputeUnits const& computeUnits() const { return computeUnits_; }
    VovoziVerVariant variant() const { return variant_; }
    lumora::Clock const& clock() const { return clock_; }
    std::optional<std::filesystem::path> repoDirectory() const;

    // Test seam: puts `model` in the stage's place (null removes it), so a test can hand the pipeline outputs that
    // no compiled model gives.
    void useModelForTesting(VovoziVerStage stage, std::shared_ptr<lumora::coreml::MLModel> model);

private:
    lumora::Task<VovoziVerVoicePack> voicePackInTurn(std::string name);

    AppLogger logger_ { "VovoziVerModelStore" };
    std::optional<std::filesystem::path> directory_;
    VovoziVerComputeUnits computeUnits_;
    VovoziVerVariant variant_;
    lumora::Clock const& clock_;
    lumora::AsyncLock turn_;

    mutable std::mutex mutex_; // guards: models_, vocab_, voicePacks_, repoDirectory_, mandarinG2P_,
                               // mandarinCustomLexicon_
    std::map<VovoziVerStage, std::shared_ptr<lumora::coreml::MLModel>> models_;
    std::optional<VovoziVerVocab> vocab_;
    std::map<std::string, VovoziVerVoicePack> voicePacks_;
    std::optional<std::filesystem::path> repoDirectory_;
    std::shared_ptr<MandarinG2P> mandarinG2P_;
    std::shared_ptr<MandarinCustomLexicon const> mandarinCustomLexicon_;
};

} // namespace velquor
