#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/styletts2/StyleTTS2Constants.hpp"
#include "engine/tts/styletts2/StyleTTS2MelExtractor.hpp"
#include "engine/tts/styletts2/StyleTTS2ModelStore.hpp"
#include "engine/tts/styletts2/StyleTTS2Phonemizer.hpp"
#include "engine/tts/styletts2/StyleTTS2Synthesizer.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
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

// The StyleTTS2 synthesiser: text, a phoneme string or symbol ids, spoken in the voice and style of a reference
// recording, as 24 kHz mono samples. Brings up the stage models, the grapheme-to-phoneme model and the lexicon, cuts
// long phoneme strings into chunks of the largest token bucket and joins their audio without a gap. Every call may
// run from any thread and calls may overlap: each reads the components it needs when it needs them, so a clean-up
// between two chunks of a text makes the next chunk fail with notInitialized.
class StyleTTS2Manager {
public:
    // No directory: the speech-synthesis cache's models folder. The directory governs the StyleTTS2 repository only;
    // the grapheme-to-phoneme files and the lexicon always live in that cache's "kokoro" folder, where the shared
    // model reads them. `executor` resumes the store's waiters. `wordModel` and `loader` are test seams: the model for
    // words no lexicon has (none: the process-wide one) and the stage-model loader (none: the runtime's).
    explicit StyleTTS2Manager(lumora::Executor& executor, std::optional<std::filesystem::path> directory = std::nullopt,
        lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::all,
        StyleTTS2Phonemizer::WordModel wordModel = {}, StyleTTS2ModelStore::ModelLoader loader = {});

    // A manager over `cacheDirectory`, initialised; the initialisation's error passes unchanged.
    static lumora::Task<std::shared_ptr<StyleTTS2Manager>> downloadAndCreate(lumora::Executor& executor,
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
        lumora::coreml::MLComputeUnits computeUnits = lumora::coreml::MLComputeUnits::all);

    bool isAvailable() const;
    // Nothing when ready. Throws the store's, the downloader's and the grapheme-to-phoneme model's errors; a lexicon
    // that does not load is logged and left out.
    lumora::Task<void> initialize();

    // Each throws StyleTTS2Error: notInitialized, unsupportedReferenceAudio (before any stage runs), the
    // phonemizer's and the pipeline's errors.
    lumora::Task<std::vector<float>> synthesize(std::string text, std::filesystem::path referenceAudioURL,
        float alpha = StyleTTS2Constants::defaultAlpha, float beta = StyleTTS2Constants::defaultBeta,
        std::uint64_t noiseSeed = 0);
    // One pass over the symbols as written, the pad id first.
    lumora::Task<std::vector<float>> synthesizeIpa(std::string ipa, std::filesystem::path referenceAudioURL,
        float alpha = StyleTTS2Constants::defaultAlpha, float beta = StyleTTS2Constants::defaultBeta,
        std::uint64_t noiseSeed = 0);
    // One pass over the ids as given.
    lumora::Task<std::vector<float>> synthesizeTokenIds(std::vector<std::int32_t> tokenIds,
        std::filesystem::path referenceAudioURL, float alpha = StyleTTS2Constants::defaultAlpha,
        float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);
    // `referenceMel` as referenceMel(from:) gives it: 80 rows of `referenceMelFrames` values.
    lumora::Task<std::vector<float>> synthesizeTokenIds(std::vector<std::int32_t> tokenIds,
        std::vector<float> referenceMel, int referenceMelFrames, float alpha = StyleTTS2Constants::defaultAlpha,
        float beta = StyleTTS2Constants::defaultBeta, std::uint64_t noiseSeed = 0);

    // The recording's mel at 24 kHz. Throws StyleTTS2Error (notInitialized, unsupportedReferenceAudio).
    StyleTTS2MelExtractor::Result referenceMel(std::filesystem::path const& referenceAudioURL) const;

    // Unloads the store and drops every component; the manager may be initialised again.
    lumora::Task<void> cleanup();

private:
    std::shared_ptr<StyleTTS2Phonemizer const> readPhonemizer() const;
    std::shared_ptr<StyleTTS2MelExtractor const> readMelExtractor() const;
    std::shared_ptr<StyleTTS2Synthesizer> readSynthesizer() const;
    lumora::Task<std::vector<float>> synthesizeOnce(std::vector<std::int32_t> tokenIds,
        std::filesystem::path referenceAudioURL, float alpha, float beta, std::uint64_t noiseSeed);
    lumora::Task<std::vector<float>> synthesizeChunks(std::vector<std::string> chunks,
        std::filesystem::path referenceAudioURL, float alpha, float beta, std::uint64_t noiseSeed);
    lumora::Task<StyleTTS2Phonemizer> makePhonemizer();

    AppLogger logger_;
    lumora::Executor& executor_;
    std::optional<std::filesystem::path> directory_;
    lumora::coreml::MLComputeUnits computeUnits_;
    StyleTTS2Phonemizer::WordModel wordModel_;
    StyleTTS2ModelStore::ModelLoader loader_;

    mutable std::mutex mutex_; // guards: store_, phonemizer_, melExtractor_, synthesizer_
    std::shared_ptr<StyleTTS2ModelStore> store_;
    std::shared_ptr<StyleTTS2Phonemizer const> phonemizer_;
    std::shared_ptr<StyleTTS2MelExtractor const> melExtractor_;
    // Keeps its store alive while a synthesis holds it.
    std::shared_ptr<StyleTTS2Synthesizer> synthesizer_;
};

} // namespace velquor
