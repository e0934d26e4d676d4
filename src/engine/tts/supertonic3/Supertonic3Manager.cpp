/*
 * Ties a model store, a text processor and a synthesiser together and speaks a text as one run of
 * samples. initialize builds everything in locals and publishes the store and the synthesiser
 * under the mutex near its end, so an error on the way leaves both fields as they were. synthesize
 * copies the synthesiser out under the mutex and works on that copy, cutting the text into chunks,
 * speaking them one after another and joining them with equal stretches of silence. cleanup
 * empties both fields and then unloads the store.
 */
#include "engine/tts/supertonic3/Supertonic3Manager.hpp"

#include "engine/asr/AsrModels.hpp"
#include "engine/tts/supertonic3/Supertonic3TextProcessing.hpp"
#include "platform/files/Files.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace velquor {
namespace {

using lumora::coreml::MLComputeUnits;

// The ready line names only the four choices.
std::string supertonicComputeUnitsName(MLComputeUnits units)
{
    // A name that begins with "unknown" is cut to that one word, so no detail after it reaches the
    // log.
    auto name = computeUnitsName(units);
    return name.starts_with("unknown") ? "unknown" : name;
}

std::vector<std::int64_t> readUnicodeIndexer(std::filesystem::path const& file)
{
    // One handler covers reading, parsing, the array check and the conversion, so a caller sees
    // the same error kind whichever step failed.
    try {
        auto const bytes = lumora::files::readFile(file);
        auto const root = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (!root.is_array()) {
            throw std::runtime_error("the indexer is not an array");
        }
        return root.get<std::vector<std::int64_t>>();
    } catch (std::exception const& error) {
        throw Supertonic3Error::unicodeIndexerLoadFailed(error.what());
    }
}

} // namespace

Supertonic3Manager::Supertonic3Manager(std::optional<std::filesystem::path> directory, MLComputeUnits computeUnits,
    Supertonic3VectorEstimator vectorEstimator, Supertonic3RandomBits randomBits)
    : directory_(std::move(directory))
    , computeUnits_(computeUnits)
    , vectorEstimatorOption_(vectorEstimator)
    , randomBits_(std::move(randomBits))
{
}

lumora::Task<std::shared_ptr<Supertonic3Manager>> Supertonic3Manager::downloadAndCreate(
    std::optional<std::filesystem::path> cacheDirectory, MLComputeUnits computeUnits,
    Supertonic3VectorEstimator vectorEstimator)
{
    // This local owner keeps the manager alive while initialize, which works through `this`, is
    // suspended.
    auto manager = std::make_shared<Supertonic3Manager>(std::move(cacheDirectory), computeUnits, vectorEstimator);
    co_await manager->initialize();
    co_return manager;
}

bool Supertonic3Manager::isAvailable() const
{
    std::lock_guard lock(mutex_);
    return synthesizer_.has_value();
}

lumora::Task<void> Supertonic3Manager::initialize()
{
    if (isAvailable()) {
        co_return;
    }
    auto store = std::make_shared<Supertonic3ModelStore>(directory_, computeUnits_, vectorEstimatorOption_);
    // Must come before unicodeIndexerURL: the load records the repository folder, without which
    // that call throws notInitialized.
    co_await store->loadIfNeeded();
    auto const indexerFile = co_await store->unicodeIndexerURL();
    Supertonic3UnicodeProcessor processor(readUnicodeIndexer(indexerFile));
    {
        std::lock_guard lock(mutex_);
        // The synthesiser gets its share of the store before the move below empties the local
        // pointer. randomBits_ is passed without a move, so it is still there for an
        // initialisation after a cleanup.
        synthesizer_.emplace(AppLogger("Supertonic3Synthesizer"), store, std::move(processor), randomBits_);
        store_ = std::move(store);
    }
    logger_.info("Supertonic-3 ready (compute units: " + supertonicComputeUnitsName(computeUnits_) + ")");
}

lumora::Task<Supertonic3Manager::Result> Supertonic3Manager::synthesize(std::string text, std::string language,
    Supertonic3VoiceStyle style, std::int64_t totalSteps, float speed, float silenceDuration)
{
    std::optional<Supertonic3Synthesizer> synthesizer;
    {
        std::lock_guard lock(mutex_);
        // A copy, so a cleanup that resets the member meanwhile does not destroy the object this
        // call is using.
        synthesizer = synthesizer_;
    }
    if (!synthesizer) {
        throw Supertonic3Error::notInitialized();
    }
    auto const limit = Supertonic3Constants::isCJK(language) ? Supertonic3Constants::maxChunkLengthCJK
                                                             : Supertonic3Constants::maxChunkLengthLatin;
    auto const chunks = Supertonic3TextChunker::chunk(text, limit);
    // Also what makes chunks.front() valid below.
    if (chunks.empty()) {
        throw Supertonic3Error::emptyText();
    }
    auto const config = co_await synthesizer->store()->config();
    auto const silenceSamples = silenceDuration * static_cast<float>(config.ae.sampleRate);
    // Checked before the cast, since converting a NaN, an infinity or a float too large for the
    // integer is undefined behaviour. With 0.5 s at a rate of 24000, say, the product is 12000
    // samples. A negative silence passes this check and gives an empty buffer below.
    if (!std::isfinite(silenceSamples)
        || std::abs(silenceSamples) > static_cast<float>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument(
            "Supertonic3 silence of " + std::to_string(silenceDuration) + " s does not fit in 32-bit samples");
    }
    auto const silenceCount = static_cast<std::int64_t>(silenceSamples);
    std::vector<float> const silence(static_cast<std::size_t>(std::max<std::int64_t>(silenceCount, 0)), 0.0F);

    auto firstChunk = synthesizer->synthesizeChunk(chunks.front(), language, style, totalSteps, speed);
    auto first = co_await std::move(firstChunk);
    // A single chunk has no gap, so its samples are moved out without joining or silence.
    if (chunks.size() == 1) {
        co_return Result { std::move(first.samples), first.duration };
    }
    // Joined once at the end into a buffer of the exact size, so a long text needs its samples twice at most.
    std::vector<std::vector<float>> pieces;
    pieces.push_back(std::move(first.samples));
    auto duration = first.duration;
    for (std::size_t index = 1; index < chunks.size(); ++index) {
        auto nextChunk = synthesizer->synthesizeChunk(chunks[index], language, style, totalSteps, speed);
        auto next = co_await std::move(nextChunk);
        pieces.push_back(std::move(next.samples));
        // Chunks of 2 s and 3 s with 0.5 s between them give (3 + 0.5) + 2 = 5.5 s. Float addition
        // is not associative, so regrouping the terms can change the last bits.
        duration = (next.duration + silenceDuration) + duration;
    }
    // At least two pieces exist here, so the subtraction cannot wrap. Pieces of 1000, 2000 and
    // 3000 samples with a silence of 500 need 2 * 500 + 6000 = 7000.
    std::size_t total = silence.size() * (pieces.size() - 1);
    for (auto const& piece : pieces) {
        total += piece.size();
    }
    Result result { {}, duration };
    result.samples.reserve(total);
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) {
            result.samples.insert(result.samples.end(), silence.begin(), silence.end());
        }
        result.samples.insert(result.samples.end(), pieces[index].begin(), pieces[index].end());
        // Swapping with an empty vector gives the piece's memory back at once; clear() would keep
        // the capacity until the end.
        std::vector<float>().swap(pieces[index]);
    }
    co_return result;
}

lumora::Task<void> Supertonic3Manager::cleanup()
{
    std::shared_ptr<Supertonic3ModelStore> store;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the mutex and unloaded after it is released: a coroutine may resume on
        // another thread, and a std::mutex must be unlocked by the thread that locked it. The
        // pointer is null when nothing was initialised or a cleanup already ran.
        store = std::move(store_);
        store_.reset();
        synthesizer_.reset();
    }
    if (store) {
        co_await store->unload();
    }
}

} // namespace velquor
