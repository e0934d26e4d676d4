#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/PocketTtsModelPlacement.hpp"
#include "engine/foundation/PocketTtsPrecision.hpp"
#include "engine/tts/pocket/PocketTtsConstants.hpp"
#include "engine/tts/pocket/PocketTtsLanguage.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsSession.hpp"
#include "engine/tts/pocket/PocketTtsSynthesis.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// The PocketTTS synthesiser of one language and model configuration: initialise once (downloading the pack when it is
// missing), then speak texts to WAV bytes, results, frame streams or files, open sessions, and clone voices. Calls may
// overlap from any thread; none holds a lock while it synthesises, so a cleanup() meanwhile lets it finish.
class PocketTtsManager {
public:
    using Bytes = std::vector<std::uint8_t>;
    using SynthesisResult = PocketTtsSynthesizer::SynthesisResult;
    using FrameStream = PocketTtsSynthesizer::FrameStream;

    static constexpr float defaultTemperature = PocketTtsConstants::temperature;
    static constexpr int defaultMaxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk;

    // Loads nothing; model work and sessions run on `executor`.
    PocketTtsManager(std::string defaultVoice, PocketTtsLanguage language,
        std::optional<std::filesystem::path> directory, PocketTtsPrecision precision, PocketTtsModelPlacement placement,
        lumora::Executor& executor, lumora::Clock const& clock = lumora::SystemClock::shared());

    bool isAvailable() const;
    // Throws the store's download and load errors, leaving the manager as it was.
    lumora::Task<void> initialize();

    // Before initialize(), or after cleanup(), these throw PocketTTSError::modelNotFound ("PocketTTS model not
    // initialized") and do nothing else. Without a voice, the current default voice speaks.
    lumora::Task<Bytes> synthesize(std::string text, std::optional<std::string> voice = {},
        float temperature = defaultTemperature, bool deEss = true, int maxTokensPerChunk = defaultMaxTokensPerChunk);
    lumora::Task<Bytes> synthesize(std::string text, PocketTtsVoiceData voiceData,
        float temperature = defaultTemperature, bool deEss = true, int maxTokensPerChunk = defaultMaxTokensPerChunk);
    lumora::Task<SynthesisResult> synthesizeDetailed(std::string text, std::optional<std::string> voice = {},
        float temperature = defaultTemperature, bool deEss = true, int maxTokensPerChunk = defaultMaxTokensPerChunk);
    lumora::Task<FrameStream> synthesizeStreaming(std::string text, std::optional<std::string> voice = {},
        float temperature = defaultTemperature, int maxTokensPerChunk = defaultMaxTokensPerChunk);
    lumora::Task<FrameStream> synthesizeStreaming(std::string text, PocketTtsVoiceData voiceData,
        float temperature = defaultTemperature, int maxTokensPerChunk = defaultMaxTokensPerChunk);
    lumora::Task<std::shared_ptr<PocketTtsSession>> makeSession(std::optional<std::string> voice = {},
        float temperature = defaultTemperature, std::optional<std::uint64_t> seed = {});
    lumora::Task<std::shared_ptr<PocketTtsSession>> makeSession(
        PocketTtsVoiceData voiceData, float temperature = defaultTemperature, std::optional<std::uint64_t> seed = {});
    // Writes beside the output and renames over it once complete: a refused or failed call leaves any earlier file as
    // it was. Throws the file layer's error (a missing folder among them).
    lumora::Task<void> synthesizeToFile(std::string text, std::filesystem::path outputFile,
        std::optional<std::string> voice = {}, float temperature = defaultTemperature, bool deEss = true,
        int maxTokensPerChunk = defaultMaxTokensPerChunk);

    // Not checked against the pack: an unknown voice fails at its first use.
    void setDefaultVoice(std::string voice);
    std::string defaultVoice() const;
    // Marks the manager uninitialised; the models stay loaded, so initialize() only marks it again.
    void cleanup();

    // Neither needs initialize(): cloning downloads and loads the encoder on first use.
    bool isVoiceCloningAvailable() const;
    lumora::Task<PocketTtsVoiceData> cloneVoice(std::filesystem::path audioFile);
    lumora::Task<PocketTtsVoiceData> cloneVoice(std::vector<float> samples);
    // The voice is returned only once its file is saved.
    lumora::Task<PocketTtsVoiceData> cloneVoiceToFile(std::filesystem::path audioFile, std::filesystem::path voiceFile);
    void saveClonedVoice(PocketTtsVoiceData const& voice, std::filesystem::path const& file) const;
    PocketTtsVoiceData loadClonedVoice(std::filesystem::path const& file) const;

    PocketTtsLanguage language() const { return language_; }
    PocketTtsModelStore& modelStore() { return store_; }

private:
    // The voice to speak with, after the initialisation check.
    std::string resolvedVoice(std::optional<std::string> const& voice) const;
    void requireInitialized() const;

    AppLogger logger_ { "PocketTtsManager" };
    lumora::Executor& executor_;
    PocketTtsModelStore store_;
    PocketTtsLanguage language_;
    mutable std::mutex mutex_; // guards: defaultVoice_, isInitialized_
    std::string defaultVoice_;
    bool isInitialized_ = false;
};

} // namespace velquor
