/*
 * Turns a queue of texts into one ordered stream of audio frames. A maker function collects
 * models, keys and constants from the store, builds a session and starts its generation task,
 * which takes texts one by one, splits them into chunks and runs a step loop per chunk. Each chunk
 * begins from the same conditioned voice cache, while the random generator and the Mimi state
 * object last for the whole session. Classic sessions condition the voice before they start; state
 * sessions do so through a state engine at their first chunk. A failure inside the task reaches
 * the reader through the frame stream.
 */
#include "engine/tts/pocket/PocketTtsSession.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/pocket/PocketTtsTextChunking.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "runtime/Errors.hpp"
#include "runtime/detail/RootState.hpp"

#include <bit>
#include <cmath>
#include <coroutine>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;
using PocketTtsSynthesizer::ArrayPtr;
using PocketTtsSynthesizer::cacheCapacity;
using PocketTtsSynthesizer::cachePosition;
using PocketTtsSynthesizer::chunkText;
using PocketTtsSynthesizer::conditioningFrame;
using PocketTtsSynthesizer::decodeMimiFrame;
using PocketTtsSynthesizer::drawNoise;
using PocketTtsSynthesizer::embedTokens;
using PocketTtsSynthesizer::floatsPerPosition;
using PocketTtsSynthesizer::KVCacheState;
using PocketTtsSynthesizer::loadMimiInitialState;
using PocketTtsSynthesizer::makeBosSequence;
using PocketTtsSynthesizer::makeNaNSequence;
using PocketTtsSynthesizer::maxFrames;
using PocketTtsSynthesizer::ModelPtr;
using PocketTtsSynthesizer::prefillKVCache;
using PocketTtsSynthesizer::prepareChunkText;
using PocketTtsSynthesizer::rowArray;
using PocketTtsSynthesizer::runCondPrefill;
using PocketTtsSynthesizer::runCondStep;
using PocketTtsSynthesizer::runFlowDecoder;
using PocketTtsSynthesizer::runFlowLMStep;
using PocketTtsSynthesizer::TextChunk;
using PocketTtsSynthesizer::zeroArray;

namespace {

constexpr std::int64_t sessionLatentDim = 32;
// Compared with a strict greater-than: a score of -3.9 marks the end of speech, a score of exactly
// -4 does not.
constexpr float eosThreshold = -4.0F;
// Added to the chunk's own padFrames. With padFrames at 3, five frames are still sent, counting
// the one of the step that detected the end.
constexpr int extraFramesAfterDetection = 2;

AppLogger const& sessionSynthesizerLogger()
{
    static AppLogger const shared("PocketTtsSynthesizer");
    return shared;
}

// Fits `values` to the shape: missing elements take `fill` and surplus values are dropped. An
// empty span therefore gives an array made of `fill` alone, which is how the NaN sequence is
// built.
ArrayPtr filledArray(std::vector<std::int64_t> shape, std::span<float const> values, float fill)
{
    auto [array, data] = zeroArray(std::move(shape));
    for (std::int64_t i = 0; i < array->count(); ++i) {
        auto const at = static_cast<std::size_t>(i);
        data[at] = at < values.size() ? values[at] : fill;
    }
    return array;
}

// Strips blanks at both ends; a text of blanks alone comes back empty, which the run loop takes as
// nothing to speak.
std::string trimmedText(std::string const& text)
{
    auto const blank = " \t\n\r\v\f";
    auto const first = text.find_first_not_of(blank);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// Zero is allowed and makes all noise zero. A negative value has to be refused here because
// drawNoise takes its square root, which would turn every latent into NaN.
void checkTemperature(float temperature)
{
    if (!std::isfinite(temperature) || temperature < 0) {
        throw PocketTTSError::processingFailed(
            fmt::format("PocketTTS temperature must be a finite number of 0 or more, got {}", temperature));
    }
}

PocketTtsModelStore& requireContext(PocketTtsModelStore* context)
{
    if (!context) {
        throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    }
    return *context;
}

// Continues on the executor from a fresh stack. Model calls finish without suspending, so a long text would otherwise
// nest every completed call on one stack wherever the compiler makes no tail call of the resumption.
class FreshStack {
public:
    explicit FreshStack(lumora::Executor& executor) noexcept
        : executor_(executor)
    {
    }
    bool await_ready() const noexcept { return false; }
    template <lumora::detail::ChainPromise P>
    void await_suspend(std::coroutine_handle<P> self)
    {
        // Posting is the last act: once the resumption is queued, another thread may already be
        // running the coroutine, and this awaiter lives in its frame.
        executor_.post(lumora::detail::Resumption::of(self).intoFunction());
    }
    void await_resume() const noexcept { }

private:
    lumora::Executor& executor_;
};

// Converting NaN or infinity to an integer is undefined, so such a position becomes -1. That
// passes the capacity test in generateChunk, and the engine's own position check then raises the
// error with its details.
std::int64_t wholePosition(float position)
{
    return std::isfinite(position) ? static_cast<std::int64_t>(position) : -1;
}

} // namespace

namespace PocketTtsSynthesizer {

ArrayPtr makeBosSequence(std::span<float const> values) { return filledArray({ 1, 1, sessionLatentDim }, values, 0); }

ArrayPtr makeNaNSequence()
{
    // No values are given, so all 32 elements take the NaN fill.
    return filledArray({ 1, 1, sessionLatentDim }, {}, std::numeric_limits<float>::quiet_NaN());
}

ArrayPtr makeBosEmbedding(std::span<float const> bosEmbedding)
{
    return filledArray({ sessionLatentDim }, bosEmbedding, 0);
}

// Multiplies 32 random bits by the number of possible results and keeps the high word, which is
// then 0 to 2^24. Both ends can occur, so a result of exactly 0 or exactly 1 has to be expected.
float uniformDraw(SeededRNG& rng)
{
    // One more than 2^24, because both 0 and 1 are possible results.
    constexpr std::uint64_t range = (std::uint64_t { 1 } << 24) + 1;
    std::uint64_t product = 0;
    // 2^32 is not a multiple of the range; the remainder is 0xFFFF01. Products whose low word lies
    // below it are drawn again, which leaves the same number of inputs for each result. A raw draw
    // of 0 gives product 0 and is rejected; a raw draw of 1 gives 0x1000001, is accepted and
    // yields 0.
    do {
        product = (rng.next() & 0xFFFFFFFFU) * range;
    } while ((product & 0xFFFFFFFFU) <= 0xFFFF00U);
    // Integers up to 2^24 fit a float exactly, so nothing is rounded: a high word of 2^23 gives
    // 0.5.
    return static_cast<float>(product >> 32) * 0x1p-24F;
}

// Box-Muller with the cosine half only, so each value uses two uniform draws. The draws are made
// at temperature 0 too, hence the generator moves on by the same amount whatever the temperature.
std::vector<float> drawNoise(SeededRNG& rng, float temperature)
{
    // The single-precision constant just below the float nearest to 2π, which every draw of the models was made with.
    float const twoPi = std::bit_cast<float>(std::uint32_t { 0x40C90FDA });
    // Keeps the logarithm finite when u1 is 0. Any other u1 is at least 2^-24 and far too large to
    // be changed by the addition.
    float const smallest = std::numeric_limits<float>::denorm_min();
    float const scale = std::sqrt(temperature);
    std::vector<float> noise(static_cast<std::size_t>(sessionLatentDim));
    for (auto& value : noise) {
        // u1 must be drawn before u2: the two play different parts in the formula, so swapping
        // them changes the audio a given seed produces.
        float const u1 = uniformDraw(rng);
        float const u2 = uniformDraw(rng);
        value = std::sqrt(-2.0F * std::log(u1 + smallest)) * std::cos(twoPi * u2) * scale;
    }
    return noise;
}

// `rng` is held by reference and advanced before the model runs, so it must outlive the task.
// generateChunk passes a copy and stores it back only after success.
lumora::Task<std::vector<float>> runFlowDecoder(
    ArrayPtr transformerOut, ModelPtr model, SeededRNG& rng, float temperature)
{
    auto const noise = drawNoise(rng, temperature);
    std::map<std::string, std::shared_ptr<MLFeatureValue>> features {
        { "transformer_out", MLFeatureValue::make(rowArray(*transformerOut, floatsPerPosition)) },
        { "latent_init", MLFeatureValue::make(filledArray({ 1, sessionLatentDim }, noise, 0)) },
    };
    auto const outputs
        = co_await model->predictionAsync(std::make_shared<MLDictionaryFeatureProvider>(std::move(features)));
    auto value = outputs->featureValue("latent_final");
    // A model may name its single result differently; the first output listed is then taken, and
    // the checks below decide whether it is usable.
    if (!value) {
        auto const names = outputs->featureNames();
        if (!names.empty()) {
            value = outputs->featureValue(*names.begin());
        }
    }
    auto const latent = value ? value->multiArrayValue() : nullptr;
    if (!latent) {
        throw PocketTTSError::processingFailed("Missing fused flow decoder latent_final output");
    }
    // A longer output is accepted and only its first 32 values are read; a shorter one would be
    // read past its end.
    if (latent->count() < sessionLatentDim) {
        throw PocketTTSError::processingFailed(fmt::format(
            "Fused flow decoder latent_final output has {} values, expected {}", latent->count(), sessionLatentDim));
    }
    std::vector<float> values(static_cast<std::size_t>(sessionLatentDim));
    // Goes through value() element by element, so the output may have another element type than
    // float.
    for (std::int64_t i = 0; i < sessionLatentDim; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<float>(latent->value(i));
    }
    co_return values;
}

lumora::Task<std::shared_ptr<PocketTtsSession>> makeSession(PocketTtsModelStore* context, PocketTtsVoiceData voiceData,
    float temperature, std::optional<std::uint64_t> seed, PocketTtsLanguage language, lumora::Executor& executor)
{
    auto& store = requireContext(context);
    // Both kinds of session get chunks of at most 50 tokens. The state maker has no switch for
    // utterance numbers and keeps the default, which is on.
    if (store.placement() == PocketTtsModelPlacement::aneState) {
        co_return co_await makeStateSession(context, std::move(voiceData), temperature, seed, language, 50, executor);
    }
    co_return co_await makeClassicSession(store, std::move(voiceData), temperature, seed, language, 50, true, executor);
}

// Conditions the voice before the session exists, so a bad voice or a missing model is thrown to
// the caller and never shows up in the frame stream.
lumora::Task<std::shared_ptr<PocketTtsSession>> makeClassicSession(PocketTtsModelStore& store,
    PocketTtsVoiceData voiceData, float temperature, std::optional<std::uint64_t> seed, PocketTtsLanguage language,
    int maxTokensPerChunk, bool numberUtterances, lumora::Executor& executor)
{
    checkTemperature(temperature);
    PocketTtsSession::Common common(store.constants());
    PocketTtsSession::Classic classic;
    classic.condModel = store.condStep();
    // The block prefill model is optional, so the store is asked whether it has one before it is
    // fetched.
    ModelPtr const condPrefill = store.hasCondPrefill() ? store.condPrefill() : nullptr;
    classic.stepModel = store.flowlmStep();
    classic.flowModel = store.flowDecoder();
    common.mimiModel = store.mimiDecoder();
    if (!common.mimiModel) {
        throw PocketTTSError::modelNotFound("PocketTTS mimi_decoder model not loaded");
    }
    auto const condKeys = store.condKeys();
    classic.condLayerKeys = condKeys;
    classic.condPrefillLayerKeys = store.condPrefillKeys();
    // Block prefill needs the model and its layer keys. With either absent the flag is off and
    // condPrefillModel becomes the single-step model, so that field follows the choice made here.
    classic.useCondPrefill = condPrefill && classic.condPrefillLayerKeys;
    classic.condPrefillModel = classic.useCondPrefill ? store.condPrefill() : classic.condModel;
    classic.flowlmLayerKeys = store.flowlmKeys();
    common.mimiKeys = store.mimiDecoderKeys();
    auto const root = store.repoDir();
    // Without a named layer there would be no cache to carry the voice, so this stops before the
    // costly prefill.
    if (condKeys.cacheKeys.empty()) {
        throw PocketTTSError::processingFailed("PocketTTS cond_step layer keys name no layer");
    }
    // Loaded once per session; later chunks go on with the same state object.
    common.mimiState.tensors = loadMimiInitialState(root, common.mimiKeys.stateShapes);
    common.bosEmb = makeBosEmbedding(common.constants.bosEmbedding);
    common.temperature = temperature;
    common.language = language;
    common.maxTokensPerChunk = maxTokensPerChunk;
    common.numberUtterances = numberUtterances;
    // The number actually used is kept, so the session's generator starts from common.seed in both
    // cases.
    common.seed = seed ? *seed : randomSeed();
    auto cache = co_await prefillKVCache(voiceData, {}, common.constants.bosBeforeVoice, classic.condModel, condKeys,
        classic.condPrefillModel, classic.condPrefillLayerKeys, classic.useCondPrefill);
    sessionSynthesizerLogger().info("Session voice prefill at position " + std::to_string(cachePosition(cache)));
    // The position after voice conditioning is where every chunk's text begins.
    classic.voiceKVSnapshot = std::move(cache);
    auto session = PocketTtsSession::classic(std::move(common), std::move(classic), executor);
    // start() needs the shared pointer to exist already and the classic parts to be in place,
    // since the task may begin at once.
    session->start();
    co_return session;
}

// Takes the voice data along unprocessed. Conditioning waits for the first chunk, so a faulty
// voice surfaces as an error on the frame stream and not here.
lumora::Task<std::shared_ptr<PocketTtsSession>> makeStateSession(PocketTtsModelStore* context,
    PocketTtsVoiceData voiceData, float temperature, std::optional<std::uint64_t> seed, PocketTtsLanguage language,
    int maxTokensPerChunk, lumora::Executor& executor)
{
    auto& store = requireContext(context);
    checkTemperature(temperature);
    PocketTtsSession::Common common(store.constants());
    auto models = store.stateModels();
    common.mimiModel = store.mimiDecoder();
    if (!common.mimiModel) {
        throw PocketTTSError::modelNotFound("PocketTTS mimi_decoder model not loaded");
    }
    common.mimiKeys = store.mimiDecoderKeys();
    auto const root = store.repoDir();
    common.mimiState.tensors = loadMimiInitialState(root, common.mimiKeys.stateShapes);
    common.bosEmb = makeBosEmbedding(common.constants.bosEmbedding);
    common.temperature = temperature;
    common.language = language;
    common.maxTokensPerChunk = maxTokensPerChunk;
    common.seed = seed ? *seed : randomSeed();
    auto session = PocketTtsSession::state(std::move(common), std::move(models), std::move(voiceData), executor);
    session->start();
    co_return session;
}

} // namespace PocketTtsSynthesizer

// Seeds from common_, not from the parameter, which has been moved from by then. This relies on
// common_ being declared before rng_.
PocketTtsSession::PocketTtsSession(Common common, lumora::Executor& executor)
    : executor_(executor)
    , texts_(executor)
    , frames_(executor)
    , common_(std::move(common))
    , rng_(common_.seed)
{
}

PocketTtsSession::~PocketTtsSession() = default;

std::shared_ptr<PocketTtsSession> PocketTtsSession::classic(Common common, Classic classic, lumora::Executor& executor)
{
    std::shared_ptr<PocketTtsSession> session(new PocketTtsSession(std::move(common), executor));
    session->classic_ = std::move(classic);
    return session;
}

// Having stateModels_ set is what makes this a state session; generateChunk and isStateMode() look
// at nothing else.
std::shared_ptr<PocketTtsSession> PocketTtsSession::state(
    Common common, PocketTtsStateModels models, PocketTtsVoiceData voiceData, lumora::Executor& executor)
{
    std::shared_ptr<PocketTtsSession> session(new PocketTtsSession(std::move(common), executor));
    session->stateModels_ = std::move(models);
    session->stateVoiceData_ = std::move(voiceData);
    return session;
}

void PocketTtsSession::enqueue(std::string text) { texts_.push(std::move(text)); }

void PocketTtsSession::finish() { texts_.finish(); }

void PocketTtsSession::requestCancel()
{
    // The flag goes up before the text stream ends, so a loop woken by that end, or handed one
    // more text, already sees the cancellation.
    cancelRequested_ = true;
    texts_.finish();
}

lumora::Task<void> PocketTtsSession::cancel()
{
    requestCancel();
    co_await finished();
}

lumora::Task<void> PocketTtsSession::finished()
{
    // The lock covers only the fetching of the awaiter. Holding it over the wait would block the
    // generation task, which takes the same mutex for the generator, and might release it on
    // another thread.
    lumora::TaskHandle::JoinAwaiter join = [&] {
        std::lock_guard const lock(mutex_);
        return generationTask_.join();
    }();
    co_await std::move(join);
}

void PocketTtsSession::start()
{
    // frames_ belongs to the session, so a strong pointer in its callback would keep the session
    // alive through itself. The callback is set before the task is spawned so that no early end is
    // missed.
    std::weak_ptr<PocketTtsSession> const weak = weak_from_this();
    // The reader going away cancels the session; its task, which may be the one ending the stream, is not waited for.
    frames_.onEnd([weak] {
        if (auto self = weak.lock()) {
            self->requestCancel();
        }
    });
    std::lock_guard const lock(mutex_);
    // The task owns a shared pointer to the session, which therefore outlives its last outside
    // holder until the loop ends.
    generationTask_ = lumora::spawn(executor_, runLoop(shared_from_this()));
}

std::int64_t PocketTtsSession::voicePosition() const
{
    // A state session has no classic snapshot and reports 0, even after its voice has been
    // conditioned.
    return classic_.voiceKVSnapshot ? cachePosition(*classic_.voiceKVSnapshot) : 0;
}

std::array<std::uint64_t, 4> PocketTtsSession::rngState() const
{
    std::lock_guard const lock(mutex_);
    return rng_.state();
}

// Static, with the session as a parameter, so the coroutine frame itself keeps the session alive.
// Whatever ends the loop, control arrives at the single frames_.finish() at the bottom; otherwise
// a reader could wait forever.
lumora::Task<void> PocketTtsSession::runLoop(std::shared_ptr<PocketTtsSession> self)
{
    std::exception_ptr failure;
    try {
        std::int64_t utteranceIndex = 0;
        while (auto text = co_await self->texts_.next()) {
            if (self->cancelRequested()) {
                break;
            }
            auto const spoken = trimmedText(*text);
            // A blank text uses up no utterance number: "Hi", "  ", "Bye" are numbered 0 and 1
            // with nothing between them.
            if (spoken.empty()) {
                continue;
            }
            auto const chunks = chunkText(
                spoken, self->common_.constants.tokenizer, self->common_.maxTokensPerChunk, self->common_.language);
            self->logger_.info(fmt::format("Session enqueued '{}', {} chunk(s)", spoken, chunks.size()));
            auto const count = static_cast<std::int64_t>(chunks.size());
            // A chunk that stops at its step limit or at a full cache returns normally, and the
            // next chunk follows. A chunk that throws ends the whole session, and texts still
            // queued are not spoken.
            for (std::int64_t i = 0; i < count && !self->cancelRequested(); ++i) {
                co_await self->generateChunk(chunks[static_cast<std::size_t>(i)], i, count, utteranceIndex);
            }
            ++utteranceIndex;
        }
    } catch (lumora::CancelledError const&) {
        // Stopped from outside (the pool shutting down): an end like cancel().
    } catch (...) {
        // Kept until the loop has been left; a null pointer at finish() means a normal end.
        failure = std::current_exception();
    }
    self->frames_.finish(failure);
}

// Conditions the cache with the chunk's text, then runs steps in which each latent is decoded to
// samples and fed back as the next input. Frames go out as they are made, so a failure leaves the
// earlier ones delivered.
lumora::Task<void> PocketTtsSession::generateChunk(
    TextChunk chunk, std::int64_t chunkIndex, std::int64_t chunkCount, std::int64_t utteranceIndex)
{
    bool const stateMode = stateModels_.has_value();
    auto const& constants = common_.constants;
    PocketTtsStateEngine* engine = nullptr;
    std::optional<PocketTtsStateEngine::Fp16Snapshot> snapshot;
    if (stateMode) {
        engine = &stateEngine();
        snapshot = co_await stateVoiceSnapshot(*engine);
    } else if (!classic_.condModel || !classic_.stepModel || !classic_.flowModel || !classic_.condLayerKeys
        || !classic_.flowlmLayerKeys || !classic_.voiceKVSnapshot) {
        throw PocketTTSError::processingFailed("PocketTTS session misconfigured: IO models missing");
    }
    auto const prepared = prepareChunkText(chunk.text, chunk.isMidSentence, common_.language);
    std::string const name = fmt::format("Session chunk {}{}", chunkIndex, stateMode ? " (state)" : "");
    logger_.info(fmt::format("{}: '{}'", name, prepared.text));
    // An empty text is not given to the tokenizer; with no rows, both prefill paths leave the
    // cache at the voice.
    auto const tokens = prepared.text.empty() ? std::vector<int> {} : constants.tokenizer.encode(prepared.text);
    auto const rows = embedTokens(tokens, constants.textEmbedTable);
    // The rows laid end to end, the form in which the block prefill and the state engine take
    // them.
    std::vector<float> flat;
    flat.reserve(rows.size() * static_cast<std::size_t>(floatsPerPosition));
    for (auto const& row : rows) {
        flat.insert(flat.end(), row.begin(), row.end());
    }
    auto const n = static_cast<std::int64_t>(rows.size());

    KVCacheState kv;
    ArrayPtr input;
    std::vector<float> stateInput;
    if (stateMode) {
        // Restore must come first: prefill appends at the engine's current position, which would
        // otherwise be the end of the previous chunk.
        co_await engine->restore(snapshot->kBuffers, snapshot->vBuffers, snapshot->position);
        co_await engine->prefill(std::move(flat), n);
        logger_.info("State KV prefilled to position " + std::to_string(wholePosition(engine->position())));
        stateInput = constants.bosEmbedding;
    } else {
        // A deep copy, because conditioning and the step model change the cache; working on the
        // snapshot itself would carry this chunk's text into the next one.
        kv = classic_.voiceKVSnapshot->deepCopy();
        if (n > 0 && classic_.useCondPrefill && classic_.condPrefillLayerKeys) {
            co_await runCondPrefill(std::move(flat), n, kv,
                classic_.condPrefillModel ? classic_.condPrefillModel : classic_.condModel,
                *classic_.condPrefillLayerKeys);
        } else {
            // Without block prefill the text goes in one row per model call, in order, each call
            // advancing the cache.
            for (auto const& row : rows) {
                co_await runCondStep(
                    conditioningFrame(row, 0, floatsPerPosition), kv, classic_.condModel, *classic_.condLayerKeys);
            }
        }
        // Only the first input depends on the step model's kind. From the second step on, both
        // kinds receive the previous latent.
        input = classic_.flowlmLayerKeys->vCacheKeys ? makeBosSequence(constants.bosEmbedding) : makeNaNSequence();
    }

    auto const maxSteps = maxFrames(chunk.text);
    // If the end is detected at step 40 and extra is 5, steps 40 to 44 still send frames and step
    // 45 returns before decoding.
    auto const extra = prepared.padFrames + extraFramesAfterDetection;
    std::optional<std::int64_t> eosStep;
    for (std::int64_t step = 0; step < maxSteps; ++step) {
        co_await FreshStack(executor_);
        // Tested after the hop through the executor, so a cancellation made during the wait takes
        // effect before another model call.
        if (cancelRequested()) {
            co_return;
        }
        auto const position = stateMode ? wholePosition(engine->position()) : cachePosition(kv);
        // A full cache cuts the chunk short with a warning and raises no error; the frames already
        // sent stand.
        if (position >= cacheCapacity) {
            logger_.warning(fmt::format("{} reached the cache capacity {} at step {}", name, cacheCapacity, step));
            co_return;
        }
        std::vector<float> latent;
        float eos = 0;
        ArrayPtr transformerOut;
        if (stateMode) {
            std::vector<float> noise;
            {
                // Drawn under the lock and before the call, so here the generator advances even if
                // the step fails. The step that merely ends the chunk uses up noise too, unlike in
                // the classic path, which returns before its draw.
                std::lock_guard const lock(mutex_);
                noise = drawNoise(rng_, common_.temperature);
            }
            std::tie(latent, eos) = co_await engine->generate(stateInput, std::move(noise));
        } else {
            std::tie(transformerOut, eos)
                = co_await runFlowLMStep(input, common_.bosEmb, kv, classic_.stepModel, *classic_.flowlmLayerKeys);
        }
        // Only the first detection counts; later high scores must not push the end back.
        if (!eosStep && eos > eosThreshold) {
            eosStep = step;
            logger_.info(fmt::format("{} EOS at step {}", name, step));
        }
        if (eosStep && step >= *eosStep + extra) {
            co_return;
        }
        if (!stateMode) {
            // The generator advances only when the decoder succeeds.
            SeededRNG rng = [&] {
                std::lock_guard const lock(mutex_);
                return rng_;
            }();
            latent = co_await runFlowDecoder(transformerOut, classic_.flowModel, rng, common_.temperature);
            // Storing the copy back loses nothing: this task is the only writer of rng_, and other
            // threads just read it.
            std::lock_guard const lock(mutex_);
            rng_ = rng;
        }
        auto samples = co_await decodeMimiFrame(
            latent, common_.mimiState, common_.mimiModel, common_.mimiKeys.audioOutput, common_.mimiKeys.stateMapping);
        // `step` restarts at 0 with each chunk, so a frame is identified by utterance, chunk and
        // step together.
        frames_.push({ std::move(samples), step, chunkIndex, chunkCount,
            common_.numberUtterances ? std::optional(utteranceIndex) : std::nullopt });
        if (stateMode) {
            stateInput = std::move(latent);
        } else {
            input = makeBosSequence(latent);
        }
    }
}

// Built on first use and kept until the session is destroyed, so the reference stays valid across
// the waits in generateChunk.
PocketTtsStateEngine& PocketTtsSession::stateEngine()
{
    std::lock_guard const lock(mutex_);
    if (!stateEngine_) {
        if (!stateModels_) {
            throw PocketTTSError::processingFailed("PocketTTS state session missing multifunction models");
        }
        stateEngine_
            = std::make_unique<PocketTtsStateEngine>(*stateModels_, transformerLayers(common_.language), executor_);
    }
    return *stateEngine_;
}

// Conditions the voice once and keeps the result. The source is a finished cache if the voice has
// one, an empty state if it has no prompt, or else a prefill of the prompt.
lumora::Task<PocketTtsStateEngine::Fp16Snapshot> PocketTtsSession::stateVoiceSnapshot(PocketTtsStateEngine& engine)
{
    if (stateSnapshot_) {
        co_return *stateSnapshot_;
    }
    if (!stateVoiceData_) {
        throw PocketTTSError::processingFailed("PocketTTS state session missing voice data");
    }
    auto const& voice = *stateVoiceData_;
    PocketTtsStateEngine::Fp16Snapshot snapshot;
    if (voice.cacheSnapshot) {
        snapshot = PocketTtsStateEngine::Fp16Snapshot(*voice.cacheSnapshot, engine.layers());
    } else if (voice.promptLength < 1) {
        // The snapshot is taken from a cleared engine, so the text starts at position 0 with no
        // voice before it.
        co_await engine.reset();
        snapshot = co_await engine.snapshot();
    } else {
        auto const& bos = common_.constants.bosBeforeVoice;
        if (!bos) {
            throw PocketTTSError::processingFailed("PocketTTS cloned-voice prefill requires bos_before_voice constant. "
                                                   "Re-download the language pack (Velquor #592 fix).");
        }
        if (static_cast<std::int64_t>(bos->size()) != floatsPerPosition) {
            throw PocketTTSError::processingFailed(
                fmt::format("bos_before_voice has {} floats, expected {}", bos->size(), floatsPerPosition));
        }
        auto const promptFloats = voice.promptLength * floatsPerPosition;
        // promptLength decides how much is used: surplus floats are ignored, while too few would
        // make the copy below run past the end.
        if (static_cast<std::int64_t>(voice.audioPrompt.size()) < promptFloats) {
            throw PocketTTSError::processingFailed(
                fmt::format("voice prompt has {} floats, expected {}", voice.audioPrompt.size(), promptFloats));
        }
        // One begin row precedes the prompt, hence the count of promptLength + 1 below: a prompt
        // of 125 rows prefills 126.
        std::vector<float> rows(*bos);
        rows.insert(rows.end(), voice.audioPrompt.begin(), voice.audioPrompt.begin() + promptFloats);
        // Prefill continues from the current position, so the engine is cleared to make the voice
        // begin at 0.
        co_await engine.reset();
        co_await engine.prefill(std::move(rows), voice.promptLength + 1);
        snapshot = co_await engine.snapshot();
    }
    stateSnapshot_ = snapshot;
    logger_.info("Session state voice snapshot ready at position " + std::to_string(wholePosition(snapshot.position)));
    co_return snapshot;
}

} // namespace velquor
