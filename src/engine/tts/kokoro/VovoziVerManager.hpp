#pragma once

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/kokoro/VovoziVerComputeUnits.hpp"
#include "engine/tts/kokoro/VovoziVerEnglishPhonemizer.hpp"
#include "engine/tts/kokoro/VovoziVerModelStore.hpp"
#include "engine/tts/kokoro/VovoziVerSynthesizer.hpp"
#include "engine/tts/kokoro/VovoziVerVariant.hpp"
#include "engine/tts/mandarin/MandarinCustomLexicon.hpp"
#include "engine/tts/text/LexiconAssetCache.hpp"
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

// The Kokoro synthesiser of one language: text (or phonemes computed by the caller) to 24 kHz mono speech, as a
// detailed result or as WAV bytes. Owns the variant's text front end, cuts long phoneme strings into passes the
// model takes, chooses the voice and drives the model store and the staged pipeline. Every call may run from any
// thread and requests may overlap; each pass reads the default voice when it starts.
class VovoziVerManager {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Without `modelStore`, a new store over `directory` and `computeUnits` whose waiters resume on `executor`. Does
    // no input or output. `wordModel` replaces the process-wide English grapheme-to-phoneme model for words that no
    // lexicon has (none: that model).
    VovoziVerManager(VovoziVerVariant variant, std::optional<std::string> defaultVoice,
        std::optional<std::filesystem::path> directory, VovoziVerComputeUnits computeUnits,
        std::shared_ptr<VovoziVerModelStore> modelStore, lumora::Executor& executor,
        lumora::Clock const& clock = lumora::SystemClock::shared(),
        VovoziVerEnglishPhonemizer::WordModel wordModel = {});

    // Loads the models, for English the grapheme-to-phoneme models and the lexicon, then each voice named in order;
    // the first failure ends the call and what loaded before stays.
    lumora::Task<void> initialize(std::vector<std::string> preloadVoices = {});
    bool isAvailable() const;

    void setDefaultVoice(std::string voice);
    std::string defaultVoice() const;
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    // The next English request rebuilds the phonemizer with these overrides.
    void setEnglishCustomLexicon(VovoziVerEnglishPhonemizer::CustomLexicon lexicon);
    // Empties the store and drops the English phonemizer; voices, lexicons and settings stay.
    lumora::Task<void> cleanup();

    // Text to speech. Throws VovoziVerError (the Japanese variant has no text front end; see each step), the front
    // end's, the store's and the pipeline's errors.
    lumora::Task<Bytes> synthesize(std::string text, std::optional<std::string> voice = {}, float speed = 1.0f);
    lumora::Task<VovoziVerSynthesisResult> synthesizeDetailed(
        std::string text, std::optional<std::string> voice = {}, float speed = 1.0f);
    // The variant's phoneme string for the text.
    lumora::Task<std::string> phonemes(std::string text);

    // One pass over the phonemes as given: no front end and no chunking, so more than 510 characters throw
    // VovoziVerError (phonemeSequenceTooLong) once the voice is loaded.
    lumora::Task<Bytes> synthesizeFromPhonemes(
        std::string phonemes, std::optional<std::string> voice = {}, float speed = 1.0f);
    lumora::Task<VovoziVerSynthesisResult> synthesizeFromPhonemesDetailed(
        std::string phonemes, std::optional<std::string> voice = {}, float speed = 1.0f);

    // One pass per chunk, joined: samples appended, counts and timings summed; none gives an empty 24 kHz result.
    lumora::Task<VovoziVerSynthesisResult> synthesizeChunks(
        std::vector<std::string> chunks, std::optional<std::string> voice = {}, float speed = 1.0f);
    lumora::Task<VovoziVerSynthesisResult> synthesizePhonemes(
        std::string phonemes, std::optional<std::string> voice = {}, float speed = 1.0f);
    lumora::Task<std::string> englishPhonemes(std::string text);
    // Kept only once its lexicons have loaded; otherwise a phonemizer without word maps, built again next time.
    lumora::Task<std::shared_ptr<VovoziVerEnglishPhonemizer const>> englishPhonemizerIfNeeded();
    // Peak-normalised except for the Japanese variant. Throws VovoziVerError (audioConversionFailed).
    Bytes wavData(VovoziVerSynthesisResult const& result) const;

    VovoziVerVariant variant() const { return variant_; }
    VovoziVerModelStore& store() const { return *store_; }

private:
    VovoziVerEnglishPhonemizer fallbackPhonemizer(VovoziVerEnglishPhonemizer::PunctuationSet punctuation) const;

    AppLogger logger_ { "VovoziVerManager" };
    std::shared_ptr<VovoziVerModelStore> store_;
    VovoziVerVariant variant_;
    VovoziVerEnglishPhonemizer::WordModel wordModel_;
    LexiconAssetCache englishLexiconCache_;

    mutable std::mutex mutex_; // guards: defaultVoice_, englishPhonemizer_, englishCustomLexicon_
    std::string defaultVoice_;
    std::shared_ptr<VovoziVerEnglishPhonemizer const> englishPhonemizer_;
    VovoziVerEnglishPhonemizer::CustomLexicon englishCustomLexicon_;
};

} // namespace velquor
