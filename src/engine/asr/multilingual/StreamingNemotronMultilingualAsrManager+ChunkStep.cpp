/*
 * Takes one chunk of samples through the voice gate, mel extraction, the encoder and the decoder,
 * and commits the outcome only when all of them succeeded. While a chunk decodes, the chunk after
 * it may already be encoded on a pool; that encoding waits in the stream state and replaces the
 * next step's encoder call. The step needs the stream, decoder and gate fields to itself, and
 * touches the fields shared with other threads under fieldMutex_, which is never held across a
 * suspension. On failure the gate and a stateful encoder's buffers return to their earlier
 * contents, so the same chunk can be given again.
 */
#include "engine/asr/multilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/EncoderCacheManager.hpp"
#include "engine/asr/streaming/detail/RnntArrays.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "platform/coreml/MLState.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/ThreadPool.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>

namespace velquor {
namespace {

namespace arrays = NemotronMultilingualArrays;
using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLModel;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLState;
using Array = std::shared_ptr<MLMultiArray>;

// Turns the length of a skipped chunk, which has no encoder output to measure, into frames. The
// division drops a remainder: 8960 samples give 7 frames, and so do 9000.
constexpr std::int64_t samplesPerEncoderFrame = 1280;

// Only differences between two readings mean anything. The steady clock never runs backwards, so
// the unsigned subtractions below cannot wrap.
std::uint64_t uptimeNanos()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The look-ahead's encoder runs here, beside the decode of the chunk before it on the caller's thread.
lumora::Executor& lookAheadPool()
{
    // Made at the first look-ahead and shared by every recogniser in the process.
    static lumora::ThreadPool pool(2);
    return pool;
}

// Read at every chunk, so the switch takes effect mid-stream: absent or any value but "0", "false" and "no" (in any
// case) lets a chunk decode a window of frames at a time.
bool speculativeDecodeAllowed()
{
    auto const* value = std::getenv("VELQUOR_ENABLE_SMART_SPECULATIVE");
    if (value == nullptr) {
        return true;
    }
    std::string lowered(value);
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // "FALSE" is lowered to "false" and turns the windows off; "off" is not in the list and leaves
    // them on.
    return lowered != "0" && lowered != "false" && lowered != "no";
}

// The sizes from the configuration that mel assembly needs, copied so that the look-ahead carries
// them without the whole configuration.
struct EncoderGeometry {
    std::int64_t totalMelFrames = 0;
    std::int64_t melFeatures = 0;
    std::int64_t preEncodeCache = 0;
};

// Copying this shares the arrays. A step replaces the pointers with the encoder's new outputs and
// does not write into the old arrays, so the caches of a failed chunk are still there for its
// retry.
struct EncoderCaches {
    Array channel;
    Array time;
    Array len;
};

// A null `encoded` means the call is of no use; a null `projected` is accepted, since the decode
// has a path without it.
struct EncoderOutputs {
    Array encoded;
    Array projected;
    EncoderCaches caches; // each null when the encoder gave none
};

// One encoder call: the stateless form feeds and returns the channel and time caches, the stateful form keeps them in
// `state`.
lumora::Task<EncoderOutputs> encode(std::shared_ptr<MLModel const> encoder, Array mel, std::int64_t totalMelFrames,
    std::int32_t promptId, EncoderCaches caches, std::shared_ptr<MLState> state,
    lumora::coreml::MLPredictionOptions options)
{
    // The parameters are taken by value because the coroutine suspends: its frame must own them
    // until the prediction ends.
    std::map<std::string, std::shared_ptr<MLFeatureValue>> inputs;
    inputs.emplace("mel", MLFeatureValue::make(std::move(mel)));
    inputs.emplace(
        "mel_length", MLFeatureValue::make(detail::int32Array({ 1 }, static_cast<std::int32_t>(totalMelFrames))));
    inputs.emplace("cache_len", MLFeatureValue::make(caches.len));
    inputs.emplace("prompt_id", MLFeatureValue::make(detail::int32Array({ 1 }, promptId)));
    // A stateful encoder still takes cache_len as an input, as its state stands in for the channel
    // and time caches alone.
    if (!state) {
        inputs.emplace("cache_channel", MLFeatureValue::make(caches.channel));
        inputs.emplace("cache_time", MLFeatureValue::make(caches.time));
    }
    std::shared_ptr<MLDictionaryFeatureProvider const> provider
        = std::make_shared<MLDictionaryFeatureProvider const>(std::move(inputs));
    auto const output = co_await encoder->predictionAsync(std::move(provider), std::move(options), std::move(state));
    EncoderOutputs read;
    read.caches = { detail::outputArray(*output, "cache_channel_out"), detail::outputArray(*output, "cache_time_out"),
        detail::outputArray(*output, "cache_len_out") };
    read.encoded = detail::outputArray(*output, "encoded");
    read.projected = detail::outputArray(*output, "encoder_proj");
    co_return read;
}

// Everything the look-ahead reads, so that it never reaches into the recogniser while the chunk
// step runs beside it. The samples and the extractor are its own; the arrays and the model are
// shared.
struct LookAheadInput {
    std::vector<float> chunk;
    NemotronMelExtractor melExtractor;
    EncoderCaches caches;
    Array melCache;
    std::int32_t promptId = 0;
    EncoderGeometry geometry;
    std::shared_ptr<MLModel const> encoder;
};

// What the next chunk step starts from: its encoding, plus the caches and mel tail as they stand
// after that chunk.
struct LookAheadResult {
    Array encoded;
    Array projected;
    EncoderCaches caches;
    Array melCache;
};

// Encodes the next chunk from the caches as this chunk leaves them. Works on its copies only; an output missing
// gives no result, so the next chunk step encodes for itself.
lumora::Task<void> prefetchNextChunk(LookAheadInput input, std::shared_ptr<std::optional<LookAheadResult>> result)
{
    auto const& geometry = input.geometry;
    // This is the extractor kept for look-aheads, since the chunk step's own belongs to the
    // caller's thread.
    auto const mel = input.melExtractor.extract(input.chunk);
    auto assembled = arrays::assembleEncoderMel(
        input.melCache, *mel, geometry.totalMelFrames, geometry.melFeatures, geometry.preEncodeCache);
    // Default options: the outputs are new arrays, never the buffers bound for the chunk step's own encoder calls.
    lumora::coreml::MLPredictionOptions options;
    // Null selects the stateless form of the call. The chunk step starts no look-ahead for a
    // stateful encoder.
    std::shared_ptr<MLState> noState;
    auto outputs = co_await encode(input.encoder, std::move(assembled), geometry.totalMelFrames, input.promptId,
        input.caches, std::move(noState), std::move(options));
    // All three caches are required here, whereas the chunk step falls back to its old ones: a
    // stored encoding must come with caches that have moved past it. The projection may be
    // missing.
    if (!outputs.encoded || !outputs.caches.channel || !outputs.caches.time || !outputs.caches.len) {
        co_return;
    }
    auto tail = arrays::melCacheTail(*mel, geometry.melFeatures, geometry.preEncodeCache);
    *result = LookAheadResult { std::move(outputs.encoded), std::move(outputs.projected), std::move(outputs.caches),
        std::move(tail) };
}

// The contents of a stateful encoder's state, put back when the chunk that advanced it fails.
class StateSnapshot {
public:
    StateSnapshot() = default;
    // The state must not be null. The contents are copied here, so this has to run before the
    // prediction that advances them.
    StateSnapshot(MLModel const& encoder, std::shared_ptr<MLState> state)
        : state_(std::move(state))
    {
        for (auto const& described : encoder.modelDescription().states) {
            auto const buffer = state_->buffer(described.name);
            if (!buffer) {
                continue;
            }
            // The copy is contiguous whatever the layout of the live buffer; restore() reverses
            // this with the matching call.
            auto copy = MLMultiArray::make(buffer->shape(), buffer->dataType());
            buffer->copyToContiguous(copy->dataPointer());
            saved_.emplace_back(buffer, std::move(copy));
        }
    }

    // Writes into the live buffers themselves, so every holder of the state sees the old contents
    // again. No prediction may be using the state meanwhile.
    void restore() const
    {
        for (auto const& [buffer, copy] : saved_) {
            buffer->copyFromContiguous(copy->dataPointer());
        }
    }

private:
    // Keeps the state alive for as long as its buffers are held below.
    std::shared_ptr<MLState> state_;
    // Pairs of a live buffer and the copy of its contents.
    std::vector<std::pair<Array, Array>> saved_;
};

} // namespace

// The caller holds operationLock_ throughout. `nextChunk` is a hint for the look-ahead: when
// given, it must be exactly the samples passed as `chunk` next time, because their encoding is
// then used without looking at them again.
lumora::Task<void> StreamingNemotronMultilingualAsrManager::processChunk(
    std::vector<float> chunk, std::optional<std::vector<float>> nextChunk)
{
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer;
    NemotronMultilingualStreamingConfig config;
    std::int32_t promptId = 0;
    std::optional<std::string> detected;
    {
        // Copied in one go, so the whole step sees one consistent set. A prompt id set during the
        // step reaches the step after it.
        std::lock_guard const lock(fieldMutex_);
        tokenizer = tokenizer_;
        config = config_;
        promptId = currentPromptId_;
        detected = firstDetectedLanguage_;
    }
    if (!models_.melExtractor || !models_.encoder || !stream_.cacheChannel || !stream_.cacheTime || !stream_.cacheLen
        || !decoder_.hState || !decoder_.cState || !tokenizer) {
        throw ASRError::notInitialized();
    }
    {
        std::lock_guard const lock(fieldMutex_);
        // Counts attempts: a chunk that fails once and then succeeds adds two. processedChunks_
        // counts successes.
        statistics_.chunkCount += 1;
    }
    if (!gate_) {
        gate_.emplace(NemotronMultilingualVoiceGate::processSettings());
    }
    // Judging a chunk may change the gate, and a retry must be judged from the same starting
    // point.
    auto const gateBefore = *gate_;
    if (gate_->skips(chunk)) {
        {
            std::lock_guard const lock(fieldMutex_);
            statistics_.vadSkipCount += 1;
        }
        // Neither the encoder nor the decoder runs, yet the frame base moves on, so later frames
        // keep their place in the stream.
        absoluteFrameBase_ += static_cast<std::int64_t>(chunk.size()) / samplesPerEncoderFrame;
        co_return;
    }

    // Everything below works on copies; the recogniser's state moves only once the chunk and its look-ahead have both
    // succeeded. A stateful encoder changes its state in place, so that is saved before its call.
    EncoderGeometry const geometry { config.totalMelFrames, config.melFeatures, config.preEncodeCache };
    // Copies pointers, so replacing a cache in `work` leaves stream_ alone. The encoder state is
    // the exception: both refer to the same one.
    auto work = stream_;
    std::optional<StateSnapshot> snapshot;
    lumora::TaskHandle lookAhead;
    auto const lookAheadResult = std::make_shared<std::optional<LookAheadResult>>();
    NemotronMultilingualDecodeState decodeState;
    NemotronMultilingualSpeculativeStatistics windows;
    bool emitted = false;
    std::uint64_t decodeNanos = 0;
    Array encoded;
    std::exception_ptr failure;
    try {
        auto const t0 = uptimeNanos();
        Array projected;
        if (work.prefetchedEncoded) {
            // The look-ahead of the chunk before already encoded this one and advanced the caches past it.
            encoded = std::exchange(work.prefetchedEncoded, nullptr);
            projected = std::exchange(work.prefetchedEncoderProj, nullptr);
            std::lock_guard const lock(fieldMutex_);
            // The encoder time of such a chunk is not in encNanos, because the look-ahead is not
            // timed.
            statistics_.prepNanos += uptimeNanos() - t0;
        } else {
            auto const mel = models_.melExtractor->extract(chunk);
            auto const t1 = uptimeNanos();
            {
                std::lock_guard const lock(fieldMutex_);
                statistics_.prepNanos += t1 - t0;
            }
            auto assembled = arrays::assembleEncoderMel(
                work.melCache, *mel, geometry.totalMelFrames, geometry.melFeatures, geometry.preEncodeCache);
            if (work.encoderState) {
                snapshot.emplace(*models_.encoder, work.encoderState);
            }
            auto options = models_.encoderPredictionOptions.value_or(lumora::coreml::MLPredictionOptions {});
            EncoderCaches const caches { work.cacheChannel, work.cacheTime, work.cacheLen };
            auto outputs = co_await encode(models_.encoder, std::move(assembled), geometry.totalMelFrames, promptId,
                caches, work.encoderState, std::move(options));
            {
                std::lock_guard const lock(fieldMutex_);
                statistics_.encNanos += uptimeNanos() - t1;
            }
            // With a state, the channel and time arrays keep their initial values and the length
            // alone moves on.
            if (!work.encoderState) {
                work.cacheChannel = outputs.caches.channel ? outputs.caches.channel : work.cacheChannel;
                work.cacheTime = outputs.caches.time ? outputs.caches.time : work.cacheTime;
            }
            work.cacheLen = outputs.caches.len ? outputs.caches.len : work.cacheLen;
            if (!outputs.encoded) {
                throw ASRError::processingFailed("Encoder failed to produce output");
            }
            encoded = std::move(outputs.encoded);
            projected = std::move(outputs.projected);
            // Replaced only after the assembly above has used the old tail, and before the
            // look-ahead, which needs the new one.
            work.melCache = arrays::melCacheTail(*mel, geometry.melFeatures, geometry.preEncodeCache);
        }

        auto const threshold = gate_->settings().threshold;
        // A skipped chunk returns before taking a stored encoding, and the chunk after it would
        // then take that as its own. A threshold of zero or less turns this test off.
        bool const nextIsQuiet
            = nextChunk && threshold > 0 && NemotronMultilingualVoiceGate::isQuiet(*nextChunk, threshold);
        // A stateful encoder is left out because a look-ahead would advance its state in place
        // under a chunk that may still fail. The variable disables the look-ahead by being
        // present, whatever its value, "0" included.
        if (nextChunk && !nextIsQuiet && !work.encoderState && models_.prefetchMelExtractor
            && std::getenv("VELQUOR_DISABLE_TRIPLE_STAGE") == nullptr) {
            LookAheadInput input { std::move(*nextChunk), *models_.prefetchMelExtractor,
                { work.cacheChannel, work.cacheTime, work.cacheLen }, work.melCache, promptId, geometry,
                models_.encoder };
            lookAhead = lumora::spawn(lookAheadPool(), prefetchNextChunk(std::move(input), lookAheadResult));
        }

        auto const decodeStart = uptimeNanos();
        decodeState.hState = decoder_.hState;
        decodeState.cState = decoder_.cState;
        decodeState.lastToken = decoder_.lastToken;
        decodeState.firstDetectedLanguage = detected;
        if (speculativeDecodeAllowed()) {
            // Takes the per-frame decode itself when a model or the projection it needs is missing.
            emitted = co_await NemotronMultilingualSpeculativeDecode::speculativeDecode(models_.decode, models_.batched,
                config, tokenizer, encoded, projected, absoluteFrameBase_, decodeState, windows);
        } else {
            emitted = co_await NemotronMultilingualFrameDecode::decodeFrames(
                models_.decode, config, tokenizer, encoded, projected, absoluteFrameBase_, decodeState);
        }
        decodeNanos = uptimeNanos() - decodeStart;
    } catch (...) {
        // Kept rather than handled here: C++ allows no co_await in a handler, and the look-ahead
        // has to be joined before the step ends.
        failure = std::current_exception();
    }
    {
        // The windows evaluated count even when the chunk fails.
        std::lock_guard const lock(fieldMutex_);
        statistics_.speculative.specWindowsTotal += windows.specWindowsTotal;
        statistics_.speculative.specWindowsAllBlank += windows.specWindowsAllBlank;
        statistics_.speculative.specWindowsHitNonBlank += windows.specWindowsHitNonBlank;
    }
    if (lookAhead) {
        if (failure) {
            lookAhead.cancel();
        }
        // Joined on failure too, so no look-ahead outlives its step. The first error wins: one
        // from the join counts only when the chunk itself went well.
        try {
            co_await lookAhead.join();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        *gate_ = gateBefore;
        if (snapshot) {
            snapshot->restore();
        }
        std::rethrow_exception(failure);
    }

    // The caches now stand one chunk ahead of the decoder. The stored encoding makes up the
    // difference, so the two must be committed together.
    if (*lookAheadResult) {
        auto& next = **lookAheadResult;
        work.prefetchedEncoded = std::move(next.encoded);
        work.prefetchedEncoderProj = std::move(next.projected);
        work.cacheChannel = std::move(next.caches.channel);
        work.cacheTime = std::move(next.caches.time);
        work.cacheLen = std::move(next.caches.len);
        work.melCache = std::move(next.melCache);
    }
    // The commit starts here; a failure above leaves stream_, decoder_ and the frame base
    // untouched.
    stream_ = std::move(work);
    decoder_ = Decoder { decodeState.hState, decodeState.cState, decodeState.lastToken };
    absoluteFrameBase_ += encoded->shape()[2];
    processedChunks_ += 1;
    PartialCallback callback;
    std::string transcript;
    {
        std::lock_guard const lock(fieldMutex_);
        statistics_.decNanos += decodeNanos;
        accumulatedTokenIds_.insert(
            accumulatedTokenIds_.end(), decodeState.accumulatedTokenIds.begin(), decodeState.accumulatedTokenIds.end());
        accumulatedTokenTimings_.insert(accumulatedTokenTimings_.end(),
            std::make_move_iterator(decodeState.accumulatedTokenTimings.begin()),
            std::make_move_iterator(decodeState.accumulatedTokenTimings.end()));
        // Checked again, because getPartialTranscript() may have set a language while the chunk
        // was decoding.
        if (!firstDetectedLanguage_) {
            firstDetectedLanguage_ = decodeState.firstDetectedLanguage;
        }
        if (emitted && partialCallback_) {
            callback = partialCallback_;
            // The transcript covers the whole utterance so far, not just this chunk's tokens.
            transcript = tokenizer->decode(accumulatedTokenIds_).text;
        }
    }
    // Called with fieldMutex_ released, so the callback may use the getters. operationLock_ is
    // still held by the caller.
    if (callback) {
        callback(transcript);
    }
}

} // namespace velquor
