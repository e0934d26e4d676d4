/*
 * Brings up the parts a synthesis needs and routes text, phonemes or symbol ids through them to
 * audio samples. initialize loads the model store, fetches the grapheme-to-phoneme and lexicon
 * files, then publishes phonemizer, mel extractor and synthesizer together; until then the
 * synthesis calls throw notInitialized. Text is phonemized, split and encoded to ids, the
 * reference recording becomes a mel, and both go to the synthesizer. The component pointers are
 * the shared state: they are copied or replaced under the mutex, which is released before a
 * coroutine suspends.
 */
#include "engine/tts/styletts2/StyleTTS2Manager.hpp"

#include "engine/asr/AsrModels.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/tts/g2p/G2PModel.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2ResourceDownloader.hpp"
#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"
#include "engine/tts/text/LexiconAssetCache.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "runtime/Errors.hpp"

#include <exception>

namespace velquor {

namespace fs = std::filesystem;
using lumora::coreml::MLComputeUnits;

namespace {

// Whatever the converter throws as a std::exception, from opening the file to resampling it,
// reaches the caller as unsupportedReferenceAudio with the original text as its message.
std::vector<float> loadStyleTTS2ReferenceAudio(fs::path const& url)
{
    try {
        return AudioConverter(static_cast<double>(StyleTTS2Constants::sampleRate), false).resampleAudioFile(url);
    } catch (std::exception const& error) {
        throw StyleTTS2Error::unsupportedReferenceAudio(error.what());
    }
}

// Rejects a recording without a single mel frame here, before the synthesizer is given an empty
// style reference. The message carries the file name without its folder.
StyleTTS2MelExtractor::Result styleTTS2ReferenceMel(StyleTTS2MelExtractor const& extractor, fs::path const& url)
{
    auto result = extractor.compute(loadStyleTTS2ReferenceAudio(url));
    if (result.frames < 1) {
        throw StyleTTS2Error::unsupportedReferenceAudio(
            "reference audio at " + url.filename().string() + " yielded 0 mel frames");
    }
    return result;
}

} // namespace

// Stores the settings and loads nothing; initialize does the work. The executor is kept by
// reference, so it has to outlive the manager.
StyleTTS2Manager::StyleTTS2Manager(lumora::Executor& executor, std::optional<fs::path> directory,
    MLComputeUnits computeUnits, StyleTTS2Phonemizer::WordModel wordModel, StyleTTS2ModelStore::ModelLoader loader)
    : logger_(AppLogger::defaultSubsystem(), "StyleTTS2Manager")
    , executor_(executor)
    , directory_(std::move(directory))
    , computeUnits_(computeUnits)
    , wordModel_(std::move(wordModel))
    , loader_(std::move(loader))
{
}

lumora::Task<std::shared_ptr<StyleTTS2Manager>> StyleTTS2Manager::downloadAndCreate(
    lumora::Executor& executor, std::optional<fs::path> cacheDirectory, MLComputeUnits computeUnits)
{
    auto manager = std::make_shared<StyleTTS2Manager>(executor, std::move(cacheDirectory), computeUnits);
    co_await manager->initialize();
    co_return manager;
}

// initialize sets the synthesizer under the same lock as the phonemizer and the extractor, and
// cleanup clears them together, so this one pointer answers for the three.
bool StyleTTS2Manager::isAvailable() const { return readSynthesizer() != nullptr; }

lumora::Task<void> StyleTTS2Manager::initialize()
{
    // After a failed start or a cleanup there is no synthesizer, so the call goes on and builds
    // the components anew.
    if (isAvailable()) {
        co_return;
    }
    logger_.info("StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. "
                 "Pass IPA directly via synthesize(ipa:...) when you have a higher-quality phonemizer.");
    // The store stays local until its models are loaded, so a failed load leaves the members as
    // they were.
    auto store = std::make_shared<StyleTTS2ModelStore>(executor_, directory_, computeUnits_, loader_);
    co_await store->loadIfNeeded();
    {
        // Published before the remaining steps: if one of them throws, cleanup still finds the
        // store and can unload it. The block ends the lock before the next co_await, since a
        // std::mutex must be unlocked by the thread that locked it and a coroutine may resume on
        // another.
        std::lock_guard const lock(mutex_);
        store_ = store;
    }
    // The shared grapheme-to-phoneme model reads the default folder only, whatever the manager's directory.
    co_await StyleTTS2ResourceDownloader::ensureG2PAssets();
    auto phonemizer = co_await makePhonemizer();
    auto melExtractor
        = std::make_shared<StyleTTS2MelExtractor const>(StyleTTS2Constants::melNFFT, StyleTTS2Constants::melWinLength,
            StyleTTS2Constants::melHopLength, StyleTTS2Constants::melNMels, StyleTTS2Constants::melFilterSampleRate,
            StyleTTS2Constants::melLogMean, StyleTTS2Constants::melLogStd, StyleTTS2Constants::melLogEpsilon);
    // The synthesizer is built on a reference to the store, so the deleter captures a shared
    // pointer to it. The synthesizer is deleted first and the store is released afterwards with
    // the deleter, even when a running synthesis holds the last reference.
    auto* pipeline = new StyleTTS2Synthesizer(*store);
    std::shared_ptr<StyleTTS2Synthesizer> synthesizer(pipeline, [store](StyleTTS2Synthesizer* done) { delete done; });
    {
        // One lock covers the three assignments, so a concurrent reader cannot find the
        // synthesizer set while the phonemizer is still missing.
        std::lock_guard const lock(mutex_);
        phonemizer_ = std::make_shared<StyleTTS2Phonemizer const>(std::move(phonemizer));
        melExtractor_ = std::move(melExtractor);
        synthesizer_ = std::move(synthesizer);
    }
    auto units = computeUnitsName(computeUnits_);
    logger_.info("StyleTTS2 ready (compute units: " + (units.starts_with("unknown") ? "unknown" : units) + ")");
}

lumora::Task<StyleTTS2Phonemizer> StyleTTS2Manager::makePhonemizer()
{
    // Runs outside the try block, so a failure to obtain the lexicon files reaches the caller of
    // initialize, while a failure to read them is tolerated below.
    auto const lexiconFolder = co_await StyleTTS2ResourceDownloader::ensureLexiconCache();
    // A word model given to the constructor replaces the shared one, which then need not be
    // loaded.
    if (!wordModel_) {
        G2PModel::shared().ensureModelsLoaded();
    }
    // The lexicon gets the symbols the text cleaner has an id for, the same dictionary that later
    // encodes the phonemes.
    LexiconAssetCache::TokenSet allowedTokens;
    for (auto const& [symbol, id] : StyleTTS2TextCleaner::dictionary()) {
        allowedTokens.insert(symbol);
    }
    LexiconAssetCache cache;
    LexiconAssetCache::Lexicons lexicons;
    try {
        co_await cache.ensureLoaded(lexiconFolder, std::move(allowedTokens));
        lexicons = cache.lexicons();
        logger_.info("Loaded Misaki lexicon cache: " + std::to_string(lexicons.word.size()) + " lower entries, "
            + std::to_string(lexicons.caseSensitive.size()) + " case-sensitive entries");
    } catch (lumora::CancelledError const&) {
        // Handlers are tried in order, so this one stands first: a cancelled start has to stop
        // instead of passing for a lexicon that did not load.
        throw;
    } catch (std::exception const& error) {
        logger_.warning("Lexicon cache load failed (" + std::string(error.what()) + "); falling back to G2P-only path");
        // Both lexicons are emptied, so the phonemizer sends words to the word model instead of
        // working from a half-filled pair.
        lexicons = {};
    }
    // The lexicons are moved out, but the word model is copied, because a later initialize after
    // cleanup needs it again.
    co_return StyleTTS2Phonemizer(std::move(lexicons.word), std::move(lexicons.caseSensitive), wordModel_);
}

// Returns a copy of the pointer made under the lock. The caller's copy keeps the component alive
// even if cleanup drops the member in the meantime; the two readers below work the same way.
std::shared_ptr<StyleTTS2Phonemizer const> StyleTTS2Manager::readPhonemizer() const
{
    std::lock_guard const lock(mutex_);
    return phonemizer_;
}

std::shared_ptr<StyleTTS2MelExtractor const> StyleTTS2Manager::readMelExtractor() const
{
    std::lock_guard const lock(mutex_);
    return melExtractor_;
}

std::shared_ptr<StyleTTS2Synthesizer> StyleTTS2Manager::readSynthesizer() const
{
    std::lock_guard const lock(mutex_);
    return synthesizer_;
}

// Parameters are taken by value because the coroutine can suspend: its frame then owns them,
// whatever happens to the caller's variables.
lumora::Task<std::vector<float>> StyleTTS2Manager::synthesize(
    std::string text, fs::path referenceAudioURL, float alpha, float beta, std::uint64_t noiseSeed)
{
    auto const phonemizer = readPhonemizer();
    if (!phonemizer) {
        throw StyleTTS2Error::notInitialized();
    }
    auto phonemes = phonemizer->phonemize(text);
    auto chunks
        = chunkTextForSynthesis(phonemes, StyleTTS2Constants::maxPhonemeChunkChars, defaultChunkBreakCharacters());
    // Covers no chunk as well as one. The phoneme string is then encoded whole, as it came from
    // the phonemizer, and not from the chunk list.
    if (chunks.size() < 2) {
        co_return co_await synthesizeOnce(
            StyleTTS2TextCleaner::encode(phonemes, true), std::move(referenceAudioURL), alpha, beta, noiseSeed);
    }
    co_return co_await synthesizeChunks(std::move(chunks), std::move(referenceAudioURL), alpha, beta, noiseSeed);
}

lumora::Task<std::vector<float>> StyleTTS2Manager::synthesizeChunks(
    std::vector<std::string> chunks, fs::path referenceAudioURL, float alpha, float beta, std::uint64_t noiseSeed)
{
    auto const melExtractor = readMelExtractor();
    if (!melExtractor) {
        throw StyleTTS2Error::notInitialized();
    }
    // Computed once ahead of the loop: an unusable recording fails before a chunk is spoken, and
    // the chunks share one style reference.
    auto const mel = styleTTS2ReferenceMel(*melExtractor, referenceAudioURL);
    std::vector<float> joined;
    for (auto const& chunk : chunks) {
        auto ids = StyleTTS2TextCleaner::encode(chunk, true);
        // Read anew for each chunk, and the local copy keeps the synthesizer and its store alive
        // across the await.
        auto const synthesizer = readSynthesizer();
        if (!synthesizer) {
            throw StyleTTS2Error::notInitialized();
        }
        // The mel is passed without a move, since the next chunk needs it again. Weights and noise
        // seed are the same for each chunk.
        auto const samples
            = co_await synthesizer->synthesize(std::move(ids), mel.mel, mel.frames, alpha, beta, noiseSeed);
        joined.insert(joined.end(), samples.begin(), samples.end());
    }
    co_return joined;
}

lumora::Task<std::vector<float>> StyleTTS2Manager::synthesizeOnce(
    std::vector<std::int32_t> tokenIds, fs::path referenceAudioURL, float alpha, float beta, std::uint64_t noiseSeed)
{
    auto const melExtractor = readMelExtractor();
    auto const synthesizer = readSynthesizer();
    // Checked before the recording is opened, so an uninitialised manager reports notInitialized
    // even when the file is unreadable too.
    if (!melExtractor || !synthesizer) {
        throw StyleTTS2Error::notInitialized();
    }
    auto mel = styleTTS2ReferenceMel(*melExtractor, referenceAudioURL);
    co_return co_await synthesizer->synthesize(
        std::move(tokenIds), std::move(mel.mel), mel.frames, alpha, beta, noiseSeed);
}

lumora::Task<std::vector<float>> StyleTTS2Manager::synthesizeIpa(
    std::string ipa, fs::path referenceAudioURL, float alpha, float beta, std::uint64_t noiseSeed)
{
    co_return co_await synthesizeOnce(
        StyleTTS2TextCleaner::encode(ipa, true), std::move(referenceAudioURL), alpha, beta, noiseSeed);
}

lumora::Task<std::vector<float>> StyleTTS2Manager::synthesizeTokenIds(
    std::vector<std::int32_t> tokenIds, fs::path referenceAudioURL, float alpha, float beta, std::uint64_t noiseSeed)
{
    co_return co_await synthesizeOnce(std::move(tokenIds), std::move(referenceAudioURL), alpha, beta, noiseSeed);
}

lumora::Task<std::vector<float>> StyleTTS2Manager::synthesizeTokenIds(std::vector<std::int32_t> tokenIds,
    std::vector<float> referenceMel, int referenceMelFrames, float alpha, float beta, std::uint64_t noiseSeed)
{
    // The mel is supplied, so no extractor is needed and the recording checks do not apply; mel
    // and frame count go to the synthesizer as given.
    auto const synthesizer = readSynthesizer();
    if (!synthesizer) {
        throw StyleTTS2Error::notInitialized();
    }
    co_return co_await synthesizer->synthesize(
        std::move(tokenIds), std::move(referenceMel), referenceMelFrames, alpha, beta, noiseSeed);
}

StyleTTS2MelExtractor::Result StyleTTS2Manager::referenceMel(fs::path const& referenceAudioURL) const
{
    auto const melExtractor = readMelExtractor();
    if (!melExtractor) {
        throw StyleTTS2Error::notInitialized();
    }
    // Uses the extractor directly, so a result without frames is returned here, where
    // styleTTS2ReferenceMel would throw.
    return melExtractor->compute(loadStyleTTS2ReferenceAudio(referenceAudioURL));
}

lumora::Task<void> StyleTTS2Manager::cleanup()
{
    std::shared_ptr<StyleTTS2ModelStore> store;
    {
        std::lock_guard const lock(mutex_);
        // Taking the store out under the lock means that of two overlapping cleanups one unloads
        // it and the other finds null. The unload is awaited after the lock is released.
        store = std::exchange(store_, nullptr);
        phonemizer_.reset();
        melExtractor_.reset();
        synthesizer_.reset();
    }
    if (store) {
        co_await store->unload();
    }
}

} // namespace velquor
