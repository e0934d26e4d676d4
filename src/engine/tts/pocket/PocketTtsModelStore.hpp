#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/PocketTtsModelPlacement.hpp"
#include "engine/foundation/PocketTtsPrecision.hpp"
#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "engine/tts/pocket/PocketTtsLanguage.hpp"
#include "engine/tts/pocket/PocketTtsModelKeys.hpp"
#include "engine/tts/pocket/PocketTtsStateEngine.hpp"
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
#include <span>
#include <string>

namespace velquor {

// Everything the PocketTTS synthesiser loads from disk for one language pack: the models, their discovered names,
// the constants and the voices asked for so far. The asynchronous calls take turns for their whole run, so two
// overlapping first loads become one; the accessors may be called from any thread.
class PocketTtsModelStore {
public:
    using ModelPtr = std::shared_ptr<lumora::coreml::MLModel>;

    // Does no input or output; callers waiting for their turn resume on `executor`.
    PocketTtsModelStore(PocketTtsLanguage language, std::optional<std::filesystem::path> directory,
        PocketTtsPrecision precision, PocketTtsModelPlacement placement, lumora::Executor& executor,
        lumora::Clock const& clock = lumora::SystemClock::shared());
    PocketTtsModelStore(PocketTtsModelStore const&) = delete;
    PocketTtsModelStore& operator=(PocketTtsModelStore const&) = delete;

    // Downloads the pack when needed and loads it. Nothing but the language root is kept unless the whole load
    // succeeds, so a later call loads again. Throws the downloader's, the model layer's, the key discovery's and the
    // constants loader's errors unchanged.
    lumora::Task<void> loadIfNeeded();

    // Throw PocketTTSError::modelNotFound naming the missing item.
    ModelPtr condStep() const;
    ModelPtr condPrefill() const;
    bool hasCondPrefill() const;
    ModelPtr flowlmStep() const;
    ModelPtr flowDecoder() const;
    ModelPtr mimiDecoder() const;
    PocketTtsConstantsBundle constants() const;
    std::filesystem::path repoDir() const;
    PocketTtsLayerKeys condKeys() const;
    std::optional<PocketTtsLayerKeys> condPrefillKeys() const;
    PocketTtsLayerKeys flowlmKeys() const;
    PocketTtsMimiKeys mimiDecoderKeys() const;
    PocketTtsStateModels stateModels() const;

    // The voice-cloning encoder, downloaded and loaded once. Throws the downloader's and the model layer's errors.
    lumora::Task<void> loadMimiEncoderIfNeeded();
    ModelPtr mimiEncoder() const;
    // Whether the encoder is on disk beside the language packs; neither downloads nor loads.
    bool isMimiEncoderAvailable() const;
    // A voice cloned through the loaded encoder, never cached. Throws modelNotFound before loadMimiEncoderIfNeeded(),
    // then the cloner's errors.
    PocketTtsVoiceData cloneVoice(std::filesystem::path const& file) const;
    PocketTtsVoiceData cloneVoice(std::span<float const> samples) const;

    // Fetched once per name and kept for the store's life.
    lumora::Task<PocketTtsVoiceData> voiceData(std::string name);

    PocketTtsLanguage language() const { return language_; }
    PocketTtsPrecision precision() const { return precision_; }
    PocketTtsModelPlacement placement() const { return placement_; }

private:
    // What one load gave: the classic models and keys, or the state pair; the Mimi decoder and constants always.
    struct Loaded {
        ModelPtr cond;
        ModelPtr flowlmStep;
        ModelPtr flowDecoder;
        ModelPtr mimiDecoder;
        std::optional<PocketTtsStateModels> stateModels;
        std::optional<PocketTtsLayerKeys> condKeys;
        std::optional<PocketTtsLayerKeys> flowlmKeys;
        PocketTtsMimiKeys mimiKeys;
        std::optional<PocketTtsConstantsBundle> constants; // always set once loaded
    };

    Loaded loadClassic(std::filesystem::path const& root) const;
    Loaded loadStatePipelineModels(std::filesystem::path const& root) const;
    Loaded const& loaded(char const* missing) const;
    template <typename Item>
    Item const& present(Item const& item, char const* missing) const;

    AppLogger logger_ { "com.velquor.tts", "PocketTtsModelStore" };
    PocketTtsLanguage language_;
    std::optional<std::filesystem::path> directory_;
    PocketTtsPrecision precision_;
    PocketTtsModelPlacement placement_;
    lumora::Clock const& clock_;
    lumora::AsyncLock turn_;
    mutable std::mutex mutex_; // guards: loaded_, languageRootDirectory_, voiceCache_, mimiEncoder_
    std::optional<Loaded> loaded_;
    ModelPtr mimiEncoder_;
    std::optional<std::filesystem::path> languageRootDirectory_;
    std::map<std::string, PocketTtsVoiceData> voiceCache_;
};

} // namespace velquor
