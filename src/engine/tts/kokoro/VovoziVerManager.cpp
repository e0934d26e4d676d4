/*
 * Turns text into speech in three steps: phonemes() picks the front end by variant, the phoneme
 * string is cut to the pass limit, and synthesizePhonemes() runs one pass per piece with
 * vocabulary and voice from the store. Calls that start from phonemes enter at the last step, and
 * calls that return bytes add wavData() at the end. mutex_ covers the default voice, the English
 * custom lexicon and the cached phonemizer, and is not held across an await. When vocabulary or
 * lexicon cannot be had, English text still gets a phonemizer, one without word maps.
 */
#include "engine/tts/kokoro/VovoziVerManager.hpp"

#include "engine/foundation/AudioWAV.hpp"
#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/tts/g2p/G2PModel.hpp"
#include "engine/tts/kokoro/VovoziVerConstants.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerResourceDownloader.hpp"
#include "engine/tts/mandarin/MandarinG2P.hpp"
#include "engine/tts/text/EnglishTextNormalizer.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "platform/text/Characters.hpp"
#include "runtime/Errors.hpp"

namespace velquor {

// store_ is declared before variant_ and so initialised first, which is why it is built from the
// parameter. When a store is passed in, directory, computeUnits, executor and clock are not used.
// The parameter defaultVoice hides the function of that name, hence the qualified call.
VovoziVerManager::VovoziVerManager(VovoziVerVariant variant, std::optional<std::string> defaultVoice,
    std::optional<std::filesystem::path> directory, VovoziVerComputeUnits computeUnits,
    std::shared_ptr<VovoziVerModelStore> modelStore, lumora::Executor& executor, lumora::Clock const& clock,
    VovoziVerEnglishPhonemizer::WordModel wordModel)
    : store_(modelStore
            ? std::move(modelStore)
            : std::make_shared<VovoziVerModelStore>(std::move(directory), computeUnits, variant, executor, clock))
    , variant_(variant)
    , wordModel_(std::move(wordModel))
    , defaultVoice_(defaultVoice ? std::move(*defaultVoice) : std::string(velquor::defaultVoice(variant)))
{
}

lumora::Task<void> VovoziVerManager::initialize(std::vector<std::string> preloadVoices)
{
    co_await store_->loadIfNeeded();
    if (variant_ == VovoziVerVariant::english) {
        // The assets are ensured before the shared model is asked to load. A caller's own
        // wordModel_ takes that model's place, so its loading is skipped.
        co_await VovoziVerResourceDownloader::ensureG2PAssets();
        if (!wordModel_)
            G2PModel::shared().ensureModelsLoaded();
        // The returned folder is dropped: if there is none, this call still succeeds and
        // englishPhonemizerIfNeeded() falls back later.
        co_await VovoziVerResourceDownloader::ensureEnglishLexicon();
    }
    // This has to follow loadIfNeeded(), because the store cannot fetch a voice until its
    // repository folder is known.
    for (auto const& voice : preloadVoices)
        co_await store_->voicePack(voice);
}

bool VovoziVerManager::isAvailable() const { return store_->isLoaded(); }

void VovoziVerManager::setDefaultVoice(std::string voice)
{
    std::lock_guard const lock(mutex_);
    defaultVoice_ = std::move(voice);
}

std::string VovoziVerManager::defaultVoice() const
{
    std::lock_guard const lock(mutex_);
    return defaultVoice_;
}

void VovoziVerManager::setMandarinCustomLexicon(MandarinCustomLexicon lexicon)
{
    store_->setMandarinCustomLexicon(std::move(lexicon));
}

// The cached phonemizer holds a copy of the old lexicon, so it is dropped under the same lock that
// replaces the map. Requests already using it keep it alive through their shared pointer.
void VovoziVerManager::setEnglishCustomLexicon(VovoziVerEnglishPhonemizer::CustomLexicon lexicon)
{
    std::lock_guard const lock(mutex_);
    englishCustomLexicon_ = std::move(lexicon);
    englishPhonemizer_.reset();
}

lumora::Task<void> VovoziVerManager::cleanup()
{
    // Awaited before the lock is taken: a std::mutex must be unlocked by the thread that locked
    // it, and a coroutine may resume on another.
    co_await store_->cleanup();
    std::lock_guard const lock(mutex_);
    englishPhonemizer_.reset();
}

lumora::Task<VovoziVerManager::Bytes> VovoziVerManager::synthesize(
    std::string text, std::optional<std::string> voice, float speed)
{
    // Encoding runs once, after the chunks are joined, so peak normalisation sees the whole text
    // and not each chunk by itself.
    co_return wavData(co_await synthesizeDetailed(std::move(text), std::move(voice), speed));
}

lumora::Task<VovoziVerSynthesisResult> VovoziVerManager::synthesizeDetailed(
    std::string text, std::optional<std::string> voice, float speed)
{
    auto const phonemeText = co_await phonemes(std::move(text));
    // The limit counts phoneme characters, so the cut comes after conversion; pieces cut from the
    // text could still grow too long.
    auto chunks = chunkTextForSynthesis(phonemeText, VovoziVerConstants::maxPhonemeLength, synthesisBreakCharacters());
    // One chunk is synthesised as cut: the whole string could still hold blanks beyond the pass limit.
    if (chunks.size() == 1)
        co_return co_await synthesizePhonemes(std::move(chunks.front()), std::move(voice), speed);
    // Reached with two or more chunks, or with none, in which case no pass runs and the result is
    // empty.
    co_return co_await synthesizeChunks(std::move(chunks), std::move(voice), speed);
}

lumora::Task<std::string> VovoziVerManager::phonemes(std::string text)
{
    switch (variant_) {
    case VovoziVerVariant::english:
        co_return co_await englishPhonemes(std::move(text));
    case VovoziVerVariant::mandarin: {
        // Loading comes first because mandarinG2PPipeline() throws until the repository folder is
        // known. Text that looksLikeHanzi() rejects is returned unchanged and is then spoken as
        // ready-made phonemes.
        co_await store_->loadIfNeeded();
        if (!MandarinG2P::looksLikeHanzi(text))
            co_return text;
        auto const pipeline = co_await store_->mandarinG2PPipeline();
        co_return co_await pipeline->phonemize(std::move(text));
    }
    case VovoziVerVariant::japanese:
        break;
    }
    throw VovoziVerError::inputProcessingFailed("Japanese variant has no text G2P frontend; call "
                                                "synthesizeFromPhonemes(_:voice:speed:) with pre-computed IPA (see "
                                                "#698).");
}

lumora::Task<VovoziVerManager::Bytes> VovoziVerManager::synthesizeFromPhonemes(
    std::string phonemes, std::optional<std::string> voice, float speed)
{
    co_return wavData(co_await synthesizePhonemes(std::move(phonemes), std::move(voice), speed));
}

lumora::Task<VovoziVerSynthesisResult> VovoziVerManager::synthesizeFromPhonemesDetailed(
    std::string phonemes, std::optional<std::string> voice, float speed)
{
    co_return co_await synthesizePhonemes(std::move(phonemes), std::move(voice), speed);
}

lumora::Task<VovoziVerSynthesisResult> VovoziVerManager::synthesizeChunks(
    std::vector<std::string> chunks, std::optional<std::string> voice, float speed)
{
    VovoziVerSynthesisResult joined;
    joined.sampleRate = VovoziVerConstants::sampleRate;
    for (auto& chunk : chunks) {
        // The voice is copied and not moved, because later chunks need it again. Passes of 24000
        // and 12000 samples join to 36000, which is 1.5 seconds at 24 kHz.
        auto pass = co_await synthesizePhonemes(std::move(chunk), voice, speed);
        joined.samples.insert(joined.samples.end(), pass.samples.begin(), pass.samples.end());
        joined.encoderTokens += pass.encoderTokens;
        joined.acousticFrames += pass.acousticFrames;
        joined.timings.albert += pass.timings.albert;
        joined.timings.postAlbert += pass.timings.postAlbert;
        joined.timings.alignment += pass.timings.alignment;
        joined.timings.prosody += pass.timings.prosody;
        joined.timings.noise += pass.timings.noise;
        joined.timings.vocoder += pass.timings.vocoder;
        joined.timings.tail += pass.timings.tail;
        joined.sampleRate = pass.sampleRate;
    }
    co_return joined;
}

lumora::Task<VovoziVerSynthesisResult> VovoziVerManager::synthesizePhonemes(
    std::string phonemes, std::optional<std::string> voice, float speed)
{
    // An unloaded store throws modelNotLoaded for both the vocabulary and the voice. The
    // vocabulary is returned as a copy, so a cleanup() during the awaits below cannot take it
    // away.
    co_await store_->loadIfNeeded();
    auto const vocab = store_->vocabulary();
    // Named before the await: a conditional's temporary inside it is destroyed twice by this compiler.
    std::string name = voice ? std::move(*voice) : defaultVoice();
    auto const pack = co_await store_->voicePack(std::move(name));
    auto ids = vocab.encode(phonemes);
    // The style is chosen by the number of characters, not bytes: "həlˈO" counts as 5 although it
    // takes 7 bytes in UTF-8.
    auto slice = pack.slice(static_cast<long long>(lumora::text::CharacterView(phonemes).count()));
    co_return co_await VovoziVerSynthesizer::synthesize(
        std::move(ids), std::move(slice.styleS), std::move(slice.styleTimbre), speed, *store_);
}

lumora::Task<std::string> VovoziVerManager::englishPhonemes(std::string text)
{
    auto const normalized = EnglishTextNormalizer::normalize(text);
    auto const phonemizer = co_await englishPhonemizerIfNeeded();
    co_return phonemizer->phonemize(normalized);
}

// Takes mutex_ itself, so it must not be called with the lock held. With both word maps empty,
// words are left to the custom lexicon, the letter names and the word model.
VovoziVerEnglishPhonemizer VovoziVerManager::fallbackPhonemizer(
    VovoziVerEnglishPhonemizer::PunctuationSet punctuation) const
{
    std::lock_guard const lock(mutex_);
    return VovoziVerEnglishPhonemizer({}, {}, englishCustomLexicon_, std::move(punctuation), wordModel_);
}

// Requests that arrive together may each build a phonemizer; the last one stored stays in the
// cache, and every caller keeps its own alive through the shared pointer.
lumora::Task<std::shared_ptr<VovoziVerEnglishPhonemizer const>> VovoziVerManager::englishPhonemizerIfNeeded()
{
    {
        std::lock_guard const lock(mutex_);
        if (englishPhonemizer_)
            co_return englishPhonemizer_;
    }
    auto const unavailable = [this](std::string const& why) {
        logger_.warning("English lexicon unavailable (" + why + "); using BART G2P only");
    };
    std::optional<VovoziVerVocab> vocab;
    try {
        co_await store_->loadIfNeeded();
        vocab = store_->vocabulary();
    } catch (lumora::CancelledError const&) {
        // Cancellation must end the request and not be taken for a missing lexicon, which would
        // carry on with the fallback.
        throw;
    } catch (std::exception const& error) {
        unavailable(error.what());
    }
    // Without a vocabulary there is no list of marks to allow, so the punctuation set is empty.
    // The fallback is not stored, which lets the next request try again.
    if (!vocab)
        co_return std::make_shared<VovoziVerEnglishPhonemizer const>(fallbackPhonemizer({}));
    VovoziVerEnglishPhonemizer::PunctuationSet punctuation;
    LexiconAssetCache::TokenSet tokens;
    // Every entry becomes a token, but only those that are no letter, number or whitespace become
    // punctuation: from "a", "1", " " and "," the token set gets all four and the punctuation set
    // only ",".
    for (auto const& [character, id] : vocab->map()) {
        tokens.insert(character);
        if (!lumora::text::isLetter(character) && !lumora::text::isNumber(character)
            && !lumora::text::isWhitespace(character))
            punctuation.insert(character);
    }
    auto const folder = co_await VovoziVerResourceDownloader::ensureEnglishLexicon();
    if (!folder)
        co_return std::make_shared<VovoziVerEnglishPhonemizer const>(fallbackPhonemizer(std::move(punctuation)));
    bool loaded = false;
    try {
        co_await englishLexiconCache_.ensureLoaded(*folder, std::move(tokens));
        loaded = true;
    } catch (lumora::CancelledError const&) {
        throw;
    } catch (std::exception const& error) {
        unavailable(error.what());
    }
    // The punctuation set is still intact here, so this fallback keeps the marks the vocabulary
    // knows.
    if (!loaded)
        co_return std::make_shared<VovoziVerEnglishPhonemizer const>(fallbackPhonemizer(std::move(punctuation)));
    auto lexicons = englishLexiconCache_.lexicons();
    // The custom lexicon is read and the phonemizer published under one lock. A concurrent
    // setEnglishCustomLexicon() therefore comes either before, and is included, or after, and
    // clears the result.
    std::lock_guard const lock(mutex_);
    englishPhonemizer_ = std::make_shared<VovoziVerEnglishPhonemizer const>(std::move(lexicons.word),
        std::move(lexicons.caseSensitive), englishCustomLexicon_, std::move(punctuation), wordModel_);
    co_return englishPhonemizer_;
}

VovoziVerManager::Bytes VovoziVerManager::wavData(VovoziVerSynthesisResult const& result) const
{
    try {
        return AudioWAV::data(
            result.samples, static_cast<double>(result.sampleRate), variant_ != VovoziVerVariant::japanese);
    } catch (std::exception const& error) {
        // Only the message of the original exception is carried over; callers see
        // audioConversionFailed whatever the encoder threw.
        throw VovoziVerError::audioConversionFailed(error.what());
    }
}

} // namespace velquor
