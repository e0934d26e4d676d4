/*
 * Loads and keeps what synthesis needs: stage models, vocabulary, voice packs and, for Mandarin,
 * the text front end. turn_ is held across awaits so that loads, voice fetches and cleanup() run
 * one at a time, while mutex_ guards the fields for short stretches and is never held over an
 * await; where both are needed, turn_ comes first. loadIfNeeded() has to run before voices or
 * Mandarin G2P are requested, because it sets repoDirectory_. Readers receive copies or shared
 * pointers, so cleanup() does not pull data away from a running pass.
 */
#include "engine/tts/kokoro/VovoziVerModelStore.hpp"

#include "engine/foundation/ModelNames+Synthesis.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/kokoro/VovoziVerResourceDownloader.hpp"
#include "engine/tts/mandarin/MandarinBertTokenizer.hpp"
#include "engine/tts/mandarin/MandarinJiebaHmm.hpp"
#include "engine/tts/mandarin/MandarinPinyinDict.hpp"
#include "engine/tts/mandarin/MandarinPolyphoneCatalog.hpp"
#include "platform/files/Files.hpp"

#include <fmt/format.h>

namespace velquor {

namespace {

// The nanosecond difference becomes fractional seconds: 250,000,000 ns gives 0.25, which the
// per-model log line multiplies by 1000 to print 250 ms.
double loadSeconds(std::chrono::nanoseconds start, std::chrono::nanoseconds end)
{
    return std::chrono::duration<double>(end - start).count();
}

} // namespace

// The custom lexicon starts empty but not null, and setMandarinCustomLexicon() keeps it so; it can
// be handed to the pipeline without a check.
VovoziVerModelStore::VovoziVerModelStore(std::optional<std::filesystem::path> directory,
    VovoziVerComputeUnits computeUnits, VovoziVerVariant variant, lumora::Executor& executor,
    lumora::Clock const& clock)
    : directory_(std::move(directory))
    , computeUnits_(computeUnits)
    , variant_(variant)
    , clock_(clock)
    , turn_(executor)
    , mandarinCustomLexicon_(std::make_shared<MandarinCustomLexicon const>())
{
}

// A second caller waits for its turn while a load is running and then finds models_ filled, so the
// same models are not loaded twice.
lumora::Task<void> VovoziVerModelStore::loadIfNeeded()
{
    auto turn = co_await turn_.acquire();
    {
        std::lock_guard const lock(mutex_);
        // Any entry counts as loaded, since the map is filled in one step at the end. A model
        // placed by useModelForTesting() therefore also prevents loading.
        if (!models_.empty())
            co_return;
    }
    auto const folder = co_await VovoziVerResourceDownloader::ensureModels(variant_, directory_);
    logger_.info("Loading 7 VovoziVer CoreML models from " + folder.string() + "...");
    auto const started = clock_.uptime();
    // Collected in a local map: if the fifth of the seven models fails, the first four are
    // released with it and the store stays empty for another attempt.
    std::map<VovoziVerStage, std::shared_ptr<lumora::coreml::MLModel>> loaded;
    for (auto const stage : allVovoziVerStages) {
        auto const bundle = std::string(bundleName(stage));
        auto const url = folder / bundle;
        // Tested first so that a missing bundle is reported by its name as modelNotLoaded and not
        // as a loader error.
        if (!lumora::files::fileExists(url))
            throw VovoziVerError::modelNotLoaded(bundle);
        lumora::coreml::MLModelConfiguration configuration;
        configuration.computeUnits = computeUnits_.units(stage);
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        auto const stageStarted = clock_.uptime();
        loaded.emplace(stage, lumora::coreml::MLModel::load(url, configuration));
        logger_.info(
            fmt::format("  loaded {} in {:.0f} ms", bundle, loadSeconds(stageStarted, clock_.uptime()) * 1000.0));
    }
    logger_.info(fmt::format("All 7 VovoziVer models loaded in {:.2f}s", loadSeconds(started, clock_.uptime())));
    // Read before anything is published, so an unusable vocabulary also leaves the store unloaded.
    auto vocab = VovoziVerVocab::load(folder / std::string(ModelNames::VovoziVer::vocab));
    logger_.info("Loaded vocab (" + std::to_string(vocab.map().size()) + " entries)");
    {
        std::lock_guard const lock(mutex_);
        models_ = std::move(loaded);
        vocab_ = std::move(vocab);
        repoDirectory_ = folder;
    }
    // The turn is already held, so calling voicePack() would wait for itself. repoDirectory_ must
    // be set by now. If the voice fails, the error reaches the caller but the models stay, and the
    // next loadIfNeeded() returns at once.
    co_await voicePackInTurn(std::string(defaultVoice(variant_)));
}

std::shared_ptr<lumora::coreml::MLModel> VovoziVerModelStore::model(VovoziVerStage stage) const
{
    auto found = stageModel(stage);
    if (!found)
        throw VovoziVerError::modelNotLoaded(std::string(bundleName(stage)));
    return found;
}

// Null means that the stage is not loaded; model() turns the same case into modelNotLoaded.
std::shared_ptr<lumora::coreml::MLModel> VovoziVerModelStore::stageModel(VovoziVerStage stage) const
{
    std::lock_guard const lock(mutex_);
    auto const found = models_.find(stage);
    return found == models_.end() ? nullptr : found->second;
}

VovoziVerVocab VovoziVerModelStore::vocabulary() const
{
    std::lock_guard const lock(mutex_);
    if (!vocab_)
        throw VovoziVerError::modelNotLoaded(std::string(ModelNames::VovoziVer::vocab));
    return *vocab_;
}

lumora::Task<VovoziVerVoicePack> VovoziVerModelStore::voicePack(std::string name)
{
    auto turn = co_await turn_.acquire();
    co_return co_await voicePackInTurn(std::move(name));
}

// The caller must hold turn_. A known pack is returned as a copy; otherwise it is fetched and read
// with mutex_ free, then stored under its name. A failure stores nothing, so the next request
// tries again.
lumora::Task<VovoziVerVoicePack> VovoziVerModelStore::voicePackInTurn(std::string name)
{
    std::filesystem::path folder;
    {
        std::lock_guard const lock(mutex_);
        if (auto const found = voicePacks_.find(name); found != voicePacks_.end())
            co_return found->second;
        if (!repoDirectory_)
            throw VovoziVerError::modelNotLoaded("voice pack (repo not initialized)");
        folder = *repoDirectory_;
    }
    auto const file = co_await VovoziVerResourceDownloader::ensureVoicePack(name, folder, variant_);
    auto pack = VovoziVerVoicePack::load(file);
    {
        std::lock_guard const lock(mutex_);
        voicePacks_.insert_or_assign(name, pack);
    }
    logger_.info("Loaded voice pack '" + name + "'");
    co_return pack;
}

bool VovoziVerModelStore::isLoaded() const
{
    std::lock_guard const lock(mutex_);
    // Stricter than the test in loadIfNeeded(): every stage and the vocabulary must be present.
    return models_.size() == allVovoziVerStages.size() && vocab_.has_value();
}

lumora::Task<void> VovoziVerModelStore::cleanup()
{
    // Waiting for the turn keeps a running load from refilling the store after it was emptied. The
    // Mandarin custom lexicon is left in place for the next pipeline.
    auto turn = co_await turn_.acquire();
    std::lock_guard const lock(mutex_);
    models_.clear();
    vocab_.reset();
    voicePacks_.clear();
    repoDirectory_.reset();
    mandarinG2P_.reset();
}

lumora::Task<std::shared_ptr<MandarinG2P>> VovoziVerModelStore::mandarinG2PPipeline()
{
    auto turn = co_await turn_.acquire();
    std::filesystem::path folder;
    {
        std::lock_guard const lock(mutex_);
        if (mandarinG2P_)
            co_return mandarinG2P_;
        if (variant_ != VovoziVerVariant::mandarin)
            throw VovoziVerError::inputProcessingFailed("Mandarin G2P requested on a non-mandarin store");
        if (!repoDirectory_)
            throw VovoziVerError::modelNotLoaded("Mandarin G2P (repo not initialized)");
        folder = *repoDirectory_;
    }
    // The dictionaries are required, so a failure here ends the call. The jieba tables and g2pW
    // that follow are optional; when absent, MandarinG2P receives a null pointer for them.
    auto const dictionaries = co_await VovoziVerResourceDownloader::ensureMandarinG2P(folder);
    auto const dict = std::make_shared<MandarinPinyinDict const>(
        MandarinPinyinDict::load(dictionaries / "pinyin_single.bin", dictionaries / "pinyin_phrases.bin"));
    std::shared_ptr<MandarinJiebaHmm const> jieba;
    if (auto const tables = co_await VovoziVerResourceDownloader::ensureMandarinJiebaHmm(folder)) {
        try {
            auto loaded = MandarinJiebaHmmTables::load(*tables);
            // The size is taken for the log before the tables are moved away on the next line.
            auto const emitted = loaded.emit().size();
            jieba = std::make_shared<MandarinJiebaHmm const>(std::move(loaded));
            logger_.info("Loaded jieba HMM tables (emit chars=" + std::to_string(emitted) + ")");
        } catch (std::exception const& error) {
            logger_.warning(
                std::string("Jieba HMM tables failed to parse (") + error.what() + "); HMM segmentation disabled.");
        }
    }
    auto g2pw = co_await loadMandarinG2pw(folder);
    auto pipeline = std::make_shared<MandarinG2P>(dict, jieba, g2pw);
    {
        // The lexicon is handed over and the pipeline published under one lock. A lexicon set
        // during the long load is either picked up here or passed on by
        // setMandarinCustomLexicon().
        std::lock_guard const lock(mutex_);
        pipeline->setCustomLexicon(mandarinCustomLexicon_);
        mandarinG2P_ = pipeline;
    }
    logger_.info(fmt::format("Loaded Mandarin G2P (phrases={}, singles={}, jieba={}, g2pw={})", dict->phrases().size(),
        dict->singles().size(), jieba ? "true" : "false", g2pw ? "on" : "off"));
    co_return pipeline;
}

lumora::Task<std::shared_ptr<MandarinG2pwModel const>> VovoziVerModelStore::loadMandarinG2pw(
    std::filesystem::path repoDirectory)
{
    // This await stands outside the try block, so download errors and cancellation reach the
    // caller; failures to read the files below give a null result.
    auto const folder = co_await VovoziVerResourceDownloader::ensureMandarinG2pw(std::move(repoDirectory));
    if (!folder)
        co_return nullptr;
    try {
        auto tokenizer = MandarinBertTokenizer::load(*folder / "vocab.txt");
        auto catalog = MandarinPolyphoneCatalog::load(*folder / "POLYPHONIC_CHARS.txt");
        lumora::coreml::MLModelConfiguration configuration;
        // computeUnits_ is asked by synthesis stage, and this model is not one, so its units are
        // set here.
        configuration.computeUnits = lumora::coreml::MLComputeUnits::cpuAndNeuralEngine;
        auto model = lumora::coreml::MLModel::load(*folder / "g2pw.mlmodelc", configuration);
        co_return std::make_shared<MandarinG2pwModel const>(
            std::move(model), std::move(tokenizer), std::move(catalog), 512);
    } catch (std::exception const& error) {
        logger_.info(std::string("g2pW load failed (") + error.what() + ") — Mandarin G2P will run dict-only");
    }
    co_return nullptr;
}

// The lexicon is replaced as a whole and not edited, so holders of the previous pointer are
// undisturbed. A live pipeline receives the new one at once, without being rebuilt.
void VovoziVerModelStore::setMandarinCustomLexicon(MandarinCustomLexicon lexicon)
{
    auto shared = std::make_shared<MandarinCustomLexicon const>(std::move(lexicon));
    std::lock_guard const lock(mutex_);
    mandarinCustomLexicon_ = shared;
    if (mandarinG2P_)
        mandarinG2P_->setCustomLexicon(shared);
}

std::shared_ptr<MandarinCustomLexicon const> VovoziVerModelStore::mandarinCustomLexicon() const
{
    std::lock_guard const lock(mutex_);
    return mandarinCustomLexicon_;
}

std::optional<std::filesystem::path> VovoziVerModelStore::repoDirectory() const
{
    std::lock_guard const lock(mutex_);
    return repoDirectory_;
}

// A null model removes the stage, after which model() throws for it.
void VovoziVerModelStore::useModelForTesting(VovoziVerStage stage, std::shared_ptr<lumora::coreml::MLModel> model)
{
    std::lock_guard const lock(mutex_);
    if (model)
        models_.insert_or_assign(stage, std::move(model));
    else
        models_.erase(stage);
}

} // namespace velquor
