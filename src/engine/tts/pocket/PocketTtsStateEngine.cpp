/*
 * Runs the speech model whose key and value caches live in a model state object instead of in
 * arrays passed with each call. Prefill writes conditioning rows into that state, generate adds
 * one step, and restore, reset and snapshot replace, clear or copy it as half-precision words.
 * These operations first take a turn and hold it to their end, so calls that overlap run one after
 * another and the buffers stay matched with the position. The position is tracked beside the state
 * and passed to the model in every call.
 */
#include "engine/tts/pocket/PocketTtsStateEngine.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "platform/coreml/Float16.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

AppLogger const& stateEngineLogger()
{
    static AppLogger const shared("com.velquor.tts", "PocketTtsStateEngine");
    return shared;
}

constexpr std::int64_t latentValues = 32;

std::string keyName(std::int64_t layer) { return "k_cache" + std::to_string(layer); }
std::string valueName(std::int64_t layer) { return "v_cache" + std::to_string(layer); }

// The models take the position and the row count as float arrays of shape [1], not as integers.
std::shared_ptr<MLMultiArray> stateScalar(float value)
{
    auto array = MLMultiArray::make({ 1 }, MLMultiArrayDataType::float32);
    static_cast<float*>(array->dataPointer())[0] = value;
    return array;
}

// Copies as much as both sides hold. A short input leaves the remaining elements as make()
// returned them, so prefill states the real row count in valid_len and generate checks its sizes
// beforehand.
std::shared_ptr<MLMultiArray> stateInputArray(std::vector<std::int64_t> shape, std::span<float const> values)
{
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::float32);
    auto const count = std::min<std::int64_t>(array->count(), static_cast<std::int64_t>(values.size()));
    std::copy_n(values.begin(), count, static_cast<float*>(array->dataPointer()));
    return array;
}

// Null covers both an absent output and one that is no array. Prefill can do without its output,
// generate throws.
std::shared_ptr<MLMultiArray> stateOutput(MLFeatureProvider const& outputs, std::string const& name)
{
    auto value = outputs.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// A position the model handed back as NaN or infinity would address rows nobody can name; stop there.
std::int64_t usablePosition(float position, std::string const& call, std::int64_t rows)
{
    // Tested before the conversion below, since casting NaN or infinity to an integer is
    // undefined.
    if (!std::isfinite(position)) {
        stateEngineLogger().error(
            fmt::format("PocketTTS state position is not a finite number ({}) at {}", position, call));
        throw PocketTTSError::processingFailed(fmt::format(
            "{} at state position {} is not possible: the position is not a finite number", call, position));
    }
    auto const at = static_cast<std::int64_t>(position);
    // Rows may fill the model exactly: with one row to add, position capacity - 1 passes and
    // position capacity is refused.
    if (at + rows > PocketTtsStateEngine::capacity) {
        throw PocketTTSError::processingFailed(
            fmt::format("{} at state position {} with {} rows exceeds model capacity {}", call, at, rows,
                PocketTtsStateEngine::capacity));
    }
    return at;
}

} // namespace

// The message is built from `name` before `name` is moved into name_, because the base class is
// initialised ahead of the members.
PocketTtsStateEngine::StateError::StateError(Kind kind, std::string name, std::int64_t expected, std::int64_t actual)
    : std::runtime_error(kind == Kind::stateBufferMismatch ? "state buffer " + name + " holds " + std::to_string(actual)
                + " values, expected " + std::to_string(expected)
            : kind == Kind::unsupportedStateLayout ? "state buffer " + name + " is not float16"
                                                   : "missing state model output " + name)
    , kind_(kind)
    , name_(std::move(name))
    , expected_(expected)
    , actual_(actual)
{
}

PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::stateBufferMismatch(
    std::string name, std::int64_t expected, std::int64_t actual)
{
    return { Kind::stateBufferMismatch, std::move(name), expected, actual };
}

PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::unsupportedStateLayout(std::string name)
{
    return { Kind::unsupportedStateLayout, std::move(name), 0, 0 };
}

PocketTtsStateEngine::StateError PocketTtsStateEngine::StateError::missingOutput(std::string name)
{
    return { Kind::missingOutput, std::move(name), 0, 0 };
}

// Each layer's cache holds all keys in its first half and all values in its second. Both are
// converted to half precision and put at the front of full-size buffers whose remainder is zero,
// the size restore needs.
PocketTtsStateEngine::Fp16Snapshot::Fp16Snapshot(
    PocketTtsVoiceCacheSnapshot const& voiceSnapshot, std::int64_t layerCount)
{
    auto const layerTotal = static_cast<std::int64_t>(voiceSnapshot.layers.size());
    if (layerTotal != layerCount) {
        throw PocketTTSError::processingFailed(
            fmt::format("voice snapshot layer count {} != model layer count {}", layerTotal, layerCount));
    }
    auto const seqLen = voiceSnapshot.cacheSeqLen;
    // Settled before the length is multiplied and cast to an unsigned size, where a negative
    // number would become huge.
    if (seqLen > capacity || seqLen < 0) {
        throw PocketTTSError::processingFailed(
            fmt::format("voice snapshot seqLen {} exceeds capacity {}", seqLen, capacity));
    }
    auto const half = static_cast<std::size_t>(seqLen * valuesPerPosition);
    for (std::size_t layer = 0; layer < voiceSnapshot.layers.size(); ++layer) {
        auto const& cache = voiceSnapshot.layers[layer].cache;
        // For a length of 125, a layer must hold 250 * valuesPerPosition floats: 125 rows of keys,
        // then 125 rows of values.
        if (cache.size() != 2 * half) {
            throw PocketTTSError::processingFailed(
                fmt::format("voice snapshot layer {} has {} floats, expected {}", layer, cache.size(), 2 * half));
        }
        std::span<float const> const values(cache);
        auto& keys = kBuffers.emplace_back(static_cast<std::size_t>(bufferValues), std::uint16_t { 0 });
        auto& vals = vBuffers.emplace_back(static_cast<std::size_t>(bufferValues), std::uint16_t { 0 });
        lumora::coreml::floatsToHalves(values.first(half), std::span(keys).first(half));
        lumora::coreml::floatsToHalves(values.subspan(half), std::span(vals).first(half));
    }
    // Read from the first layer alone; without any layer the position is 0.
    position = voiceSnapshot.layers.empty() ? 0.0F : static_cast<float>(voiceSnapshot.layers.front().offset);
}

PocketTtsStateEngine::PocketTtsStateEngine(PocketTtsStateModels models, std::int64_t layers, lumora::Executor& executor)
    : models_(std::move(models))
    , mlState_(models_.generate->makeState())
    , layers_(layers)
    , turn_(executor)
{
}

// Guarded by its own mutex and not by the turn, so a caller can read the position without waiting
// for a running model call.
float PocketTtsStateEngine::position() const
{
    std::lock_guard const lock(mutex_);
    return position_;
}

void PocketTtsStateEngine::setPosition(float at)
{
    std::lock_guard const lock(mutex_);
    position_ = at;
}

namespace {

// Checks the element type because callers copy raw 16-bit words, which would be garbage in a
// buffer of another type. A missing buffer is reported as a mismatch with 0 values; without an
// expected count the size is not tested.
MLMultiArray& validatedBuffer(
    lumora::coreml::MLState const& state, std::string const& name, std::optional<std::int64_t> expectedCount)
{
    auto buffer = state.buffer(name);
    if (!buffer) {
        throw PocketTtsStateEngine::StateError::stateBufferMismatch(name, expectedCount.value_or(0), 0);
    }
    if (buffer->dataType() != MLMultiArrayDataType::float16) {
        throw PocketTtsStateEngine::StateError::unsupportedStateLayout(name);
    }
    if (expectedCount && buffer->count() != *expectedCount) {
        throw PocketTtsStateEngine::StateError::stateBufferMismatch(name, *expectedCount, buffer->count());
    }
    return *buffer;
}

} // namespace

// The word count must equal the buffer's size exactly, so a partly filled cache has to be padded
// by the caller, as Fp16Snapshot does.
void PocketTtsStateEngine::writeStateBuffer(std::string const& name, std::span<std::uint16_t const> words)
{
    auto& buffer = validatedBuffer(*mlState_, name, static_cast<std::int64_t>(words.size()));
    // One block copy when the buffer is dense, else through its strides.
    buffer.copyFromContiguous(words.data());
}

// Returns the words densely packed whatever the buffer's strides, which is the layout
// writeStateBuffer takes back.
std::vector<std::uint16_t> PocketTtsStateEngine::readStateBuffer(std::string const& name) const
{
    auto const& buffer = validatedBuffer(*mlState_, name, std::nullopt);
    std::vector<std::uint16_t> words(static_cast<std::size_t>(buffer.count()), 0);
    buffer.copyToContiguous(words.data());
    return words;
}

lumora::Task<void> PocketTtsStateEngine::restore(
    std::vector<std::vector<std::uint16_t>> kBuffers, std::vector<std::vector<std::uint16_t>> vBuffers, float at)
{
    auto turn = co_await turn_.acquire();
    auto const layers = static_cast<std::size_t>(layers_);
    // Checked before the first write, so too few buffers leave the state untouched. Surplus
    // buffers are ignored.
    if (kBuffers.size() < layers || vBuffers.size() < layers) {
        throw PocketTTSError::processingFailed(fmt::format(
            "state restore has {} key and {} value buffers for {} layers", kBuffers.size(), vBuffers.size(), layers_));
    }
    for (std::size_t layer = 0; layer < layers; ++layer) {
        writeStateBuffer(keyName(static_cast<std::int64_t>(layer)), kBuffers[layer]);
        writeStateBuffer(valueName(static_cast<std::int64_t>(layer)), vBuffers[layer]);
    }
    // Moved last, when the buffers it refers to are all in place.
    setPosition(at);
}

lumora::Task<void> PocketTtsStateEngine::reset()
{
    auto turn = co_await turn_.acquire();
    // One full-size block of zeros serves every key and value buffer, since they all have the same
    // size.
    std::vector<std::uint16_t> const zeros(static_cast<std::size_t>(bufferValues), 0);
    for (std::int64_t layer = 0; layer < layers_; ++layer) {
        writeStateBuffer(keyName(layer), zeros);
        writeStateBuffer(valueName(layer), zeros);
    }
    setPosition(0);
}

lumora::Task<PocketTtsStateEngine::Fp16Snapshot> PocketTtsStateEngine::snapshot()
{
    // Holding the turn keeps a model call from changing the caches between one layer's copy and
    // the next.
    auto turn = co_await turn_.acquire();
    Fp16Snapshot result;
    for (std::int64_t layer = 0; layer < layers_; ++layer) {
        result.kBuffers.push_back(readStateBuffer(keyName(layer)));
        result.vBuffers.push_back(readStateBuffer(valueName(layer)));
    }
    result.position = position();
    co_return result;
}

// Feeds `count` rows in blocks of at most prefillRows. With 2 * prefillRows + 1 rows there are
// three calls, the last with a valid_len of 1.
lumora::Task<void> PocketTtsStateEngine::prefill(std::vector<float> embeddings, std::int64_t count)
{
    auto turn = co_await turn_.acquire();
    // Nothing to add is no error: the state and the position stay as they are, as for a chunk
    // without tokens.
    if (count < 1) {
        co_return;
    }
    // Called only for its checks, with the total count, so a text that does not fit is refused
    // before its first block alters the state.
    usablePosition(position(), "prefill", count);
    std::span<float const> const values(embeddings);
    for (std::int64_t offset = 0; offset < count;) {
        auto const rows = std::min(count - offset, prefillRows);
        auto const start = static_cast<std::size_t>(offset * valuesPerPosition);
        // `count` is not tested against the embeddings' size, so both lines clip the slice and
        // keep it inside the vector.
        auto const available = start < values.size() ? values.size() - start : 0;
        auto const taken = std::min(static_cast<std::size_t>(rows * valuesPerPosition), available);
        std::map<std::string, std::shared_ptr<MLFeatureValue>> inputs {
            { "conditioning",
                MLFeatureValue::make(stateInputArray({ 1, prefillRows, valuesPerPosition },
                    taken > 0 ? values.subspan(start, taken) : std::span<float const> {})) },
            { "valid_len", MLFeatureValue::make(stateScalar(static_cast<float>(rows))) },
            { "position", MLFeatureValue::make(stateScalar(position())) },
        };
        auto outputs = co_await models_.prefill->predictionAsync(
            std::make_shared<MLDictionaryFeatureProvider>(std::move(inputs)), {}, mlState_);
        // The model's own position is preferred. If it returns none, the position grows by the
        // valid rows, not by the padded block size. The next block reads the result through
        // position().
        if (auto next = stateOutput(*outputs, "new_position"); next && next->count() > 0) {
            setPosition(static_cast<float>(next->value(0)));
        } else {
            setPosition(position() + static_cast<float>(rows));
        }
        offset += rows;
    }
}

// `sequence` is the previous frame's latent, or the begin embedding at the first step; `latent` is
// the noise the decoding starts from. Returns the new latent and the raw end score, which the
// caller compares with its threshold.
lumora::Task<std::pair<std::vector<float>, float>> PocketTtsStateEngine::generate(
    std::vector<float> sequence, std::vector<float> latent)
{
    auto turn = co_await turn_.acquire();
    // stateInputArray would accept a shorter vector without complaint, so the lengths are enforced
    // here.
    if (static_cast<std::int64_t>(sequence.size()) < latentValues
        || static_cast<std::int64_t>(latent.size()) < latentValues) {
        throw PocketTTSError::processingFailed(fmt::format(
            "state generate needs 32 sequence and latent values, got {} and {}", sequence.size(), latent.size()));
    }
    usablePosition(position(), "generate", 1);
    std::map<std::string, std::shared_ptr<MLFeatureValue>> inputs {
        { "sequence", MLFeatureValue::make(stateInputArray({ 1, 1, latentValues }, sequence)) },
        { "latent_init", MLFeatureValue::make(stateInputArray({ 1, latentValues }, latent)) },
        { "position", MLFeatureValue::make(stateScalar(position())) },
    };
    auto outputs = co_await models_.generate->predictionAsync(
        std::make_shared<MLDictionaryFeatureProvider>(std::move(inputs)), {}, mlState_);
    auto const latentFinal = stateOutput(*outputs, "latent_final");
    if (!latentFinal) {
        throw StateError::missingOutput("latent_final");
    }
    auto const eos = stateOutput(*outputs, "is_eos");
    if (!eos) {
        throw StateError::missingOutput("is_eos");
    }
    // Read before the position moves, so a short output leaves the engine where it was.
    auto values = outputFloats(*latentFinal, latentValues);
    auto const eosValue = outputFloats(*eos, 1).front();
    // One step takes one position. The model reports none here, so it is counted by hand.
    setPosition(position() + 1);
    co_return std::pair { std::move(values), eosValue };
}

// Returns the first `count` values as floats. A larger tensor is accepted, a smaller one throws
// before anything is read.
std::vector<float> PocketTtsStateEngine::outputFloats(MLMultiArray const& tensor, std::int64_t count)
{
    if (tensor.count() < count) {
        throw PocketTTSError::processingFailed(
            fmt::format("state model output has {} values, expected {}", tensor.count(), count));
    }
    std::vector<float> values(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    // The block copy is right only for 32-bit floats without gaps; other types or strided tensors
    // take the loop, which converts each element by its index.
    if (tensor.dataType() == MLMultiArrayDataType::float32 && tensor.isContiguous()) {
        std::memcpy(values.data(), tensor.dataPointer(), values.size() * sizeof(float));
        return values;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<float>(tensor.value(static_cast<std::int64_t>(i)));
    }
    return values;
}

} // namespace velquor
