/*
 * Fills and extends the key/value cache of Core ML transformer models, and moves plain float
 * vectors into the tensors they take. A cache state starts out empty or from a voice snapshot.
 * Each step then checks that its rows fit, binds the state's tensors as model inputs, awaits the
 * prediction and puts the output tensors in the state for the next step. Since a step reads the
 * position left by the one before, steps on one state must run one after another, voice first and
 * text after it.
 */
#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velquor::PocketTtsSynthesizer {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

AppLogger const& logger()
{
    static AppLogger const shared("PocketTtsSynthesizer");
    return shared;
}

// In the split layout keys and values each get a tensor of this shape; the combined layout stacks
// both along a leading dimension of 2.
std::vector<std::int64_t> const splitShape { 1, cacheCapacity, cacheHeads, cacheHeadWidth };
std::vector<std::int64_t> const combinedShape { 2, 1, cacheCapacity, cacheHeads, cacheHeadWidth };
// Where the values begin in a combined tensor, counted in floats: 512 * 1024 = 524288.
constexpr std::int64_t halfFloats = cacheCapacity * floatsPerPosition;

ArrayPtr positionArray(float value)
{
    auto [array, data] = zeroArray({ 1 });
    data[0] = value;
    return array;
}

// The cast assumes float32 elements, which holds for the arrays made by zeroArray; model outputs
// may have another type and are read through value() instead.
float* floats(ArrayPtr const& array) { return static_cast<float*>(array->dataPointer()); }

std::shared_ptr<MLFeatureProvider const> provider(Inputs const& inputs)
{
    std::map<std::string, std::shared_ptr<MLFeatureValue>> features;
    for (auto const& [name, array] : inputs) {
        features.emplace(name, MLFeatureValue::make(array));
    }
    return std::make_shared<MLDictionaryFeatureProvider>(std::move(features));
}

// Yields null when the output is absent, so each caller tests the result before using it.
ArrayPtr outputArray(MLFeatureProvider const& outputs, std::string const& name)
{
    auto value = outputs.featureValue(name);
    return value ? value->multiArrayValue() : nullptr;
}

// The cache holds 512 positions; writing past them would make the model index out of its tensors.
void requireRoom(KVCacheState const& state, std::int64_t rows, std::string const& modelName)
{
    // A state without layers has no position to read, and cachePosition would throw on it.
    if (state.positions.empty()) {
        return;
    }
    // Layer 0 stands for all layers here, so the layers are expected to advance together.
    auto const position = cachePosition(state);
    // The sum may equal the capacity: one row at position 511 gives 512 and passes, while one row
    // at 512 gives 513 and throws.
    if (position + rows > cacheCapacity) {
        throw PocketTTSError::processingFailed(modelName + " at KV cache position " + std::to_string(position)
            + " with " + std::to_string(rows) + " rows exceeds model capacity " + std::to_string(cacheCapacity));
    }
}

// The number of cache output keys defines how many layers a step binds and updates.
std::int64_t layerCountOf(PocketTtsLayerKeys const& keys) { return static_cast<std::int64_t>(keys.cacheKeys.size()); }

} // namespace

// The raw pointer leads into the array's own storage, so it may be used only while the returned
// shared pointer, or a copy of it, is alive.
std::pair<ArrayPtr, float*> zeroArray(std::vector<std::int64_t> shape)
{
    auto array = MLMultiArray::make(std::move(shape), MLMultiArrayDataType::float32);
    return { array, floats(array) };
}

KVCacheState emptyKVCacheState(std::int64_t layerCount, bool splitKV)
{
    KVCacheState state;
    // Whether vCaches is set marks the layout for bindCacheInputs, so it is set even when there
    // are no layers to add.
    if (splitKV) {
        state.vCaches.emplace();
    }
    for (std::int64_t i = 0; i < layerCount; ++i) {
        state.caches.push_back(zeroArray(splitKV ? splitShape : combinedShape).first);
        if (splitKV) {
            state.vCaches->push_back(zeroArray(splitShape).first);
        }
        state.positions.push_back(positionArray(0.0F));
    }
    return state;
}

// Spreads a snapshot sized for its own sequence length over tensors sized for the full capacity.
// With cacheSeqLen 125, each layer must hold 2 * 128000 floats: the first 128000 are keys, the
// rest values.
KVCacheState kvCacheState(PocketTtsVoiceCacheSnapshot const& snapshot, std::int64_t layerCount, bool splitKV)
{
    auto const layers = static_cast<std::int64_t>(snapshot.layers.size());
    if (layers != layerCount) {
        throw PocketTTSError::processingFailed("voice snapshot layer count " + std::to_string(layers)
            + " != model layer count " + std::to_string(layerCount));
    }
    auto const seqLen = snapshot.cacheSeqLen;
    // Checked before any size is derived from it, so the products below stay small and neither
    // copy can run past a tensor of 512 positions.
    if (seqLen > cacheCapacity || seqLen < 0) {
        throw PocketTTSError::processingFailed("voice snapshot seqLen " + std::to_string(seqLen)
            + " exceeds model capacity " + std::to_string(cacheCapacity));
    }
    auto const half = seqLen * floatsPerPosition;
    KVCacheState state;
    if (splitKV) {
        state.vCaches.emplace();
    }
    for (std::int64_t i = 0; i < layers; ++i) {
        auto const& layer = snapshot.layers[static_cast<std::size_t>(i)];
        auto const count = static_cast<std::int64_t>(layer.cache.size());
        // An exact match is required because the values are found at `half`; any other size would
        // make the second copy start at the wrong place or read past the end.
        if (count != 2 * half) {
            throw PocketTTSError::processingFailed("voice snapshot layer " + std::to_string(i) + " has "
                + std::to_string(count) + " floats, expected " + std::to_string(2 * half));
        }
        auto const bytes = static_cast<std::size_t>(half) * sizeof(float);
        auto copy = [bytes](float* destination, float const* source) {
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (bytes > 0) {
                std::memcpy(destination, source, bytes);
            }
        };
        if (splitKV) {
            auto [keys, keyData] = zeroArray(splitShape);
            auto [values, valueData] = zeroArray(splitShape);
            copy(keyData, layer.cache.data());
            copy(valueData, layer.cache.data() + half);
            state.caches.push_back(keys);
            state.vCaches->push_back(values);
        } else {
            auto [cache, data] = zeroArray(combinedShape);
            copy(data, layer.cache.data());
            // The two offsets differ on purpose: the source packs its values right after seqLen
            // positions, the tensor after all 512. For seqLen 125, floats from 128000 go to
            // 524288.
            copy(data + halfFloats, layer.cache.data() + half);
            state.caches.push_back(cache);
        }
        // The layer's offset, not seqLen, becomes the position from which the next step continues.
        state.positions.push_back(positionArray(static_cast<float>(layer.offset)));
    }
    return state;
}

// Keeps each array's shape and element type, and leaves vCaches unset for a combined state so that
// the copy has the same layout.
KVCacheState KVCacheState::deepCopy() const
{
    // Copied element by element size (and through the strides), so an adopted float64 or padded output is whole.
    auto copy = [](std::vector<ArrayPtr> const& arrays) {
        std::vector<ArrayPtr> result;
        result.reserve(arrays.size());
        for (auto const& array : arrays) {
            auto fresh = MLMultiArray::make(array->shape(), array->dataType());
            array->copyToContiguous(fresh->dataPointer());
            result.push_back(std::move(fresh));
        }
        return result;
    };
    KVCacheState result;
    result.caches = copy(caches);
    if (vCaches) {
        result.vCaches = copy(*vCaches);
    }
    result.positions = copy(positions);
    return result;
}

ArrayPtr conditioningFrame(std::span<float const> values, std::int64_t offset, std::int64_t count)
{
    // The signs are tested on their own because a negative offset could still give a sum in range:
    // -1 + 10 = 9 would pass and read before the start.
    if (offset < 0 || count < 0 || static_cast<std::size_t>(offset + count) > values.size()) {
        throw PocketTTSError::processingFailed("conditioning frame at " + std::to_string(offset) + " needs "
            + std::to_string(count) + " floats, source has " + std::to_string(values.size()));
    }
    auto [array, data] = zeroArray({ 1, 1, count });
    std::copy_n(values.data() + offset, count, data);
    return array;
}

ArrayPtr rowArray(MLMultiArray const& source, std::int64_t count)
{
    // A longer source is accepted and its tail ignored; a shorter one throws.
    if (count < 0 || source.count() < count) {
        throw PocketTTSError::processingFailed(
            "row source has " + std::to_string(source.count()) + " values, expected " + std::to_string(count));
    }
    auto [array, data] = zeroArray({ 1, count });
    // A block copy is right only if the elements are float32 and lie without gaps; otherwise each
    // is fetched by index and converted.
    if (source.dataType() == MLMultiArrayDataType::float32 && source.isContiguous()) {
        std::copy_n(static_cast<float const*>(source.dataPointer()), count, data);
    } else {
        for (std::int64_t i = 0; i < count; ++i) {
            data[i] = static_cast<float>(source.value(i));
        }
    }
    return array;
}

// Input names follow the state's layout: layer 0 becomes "k_cache0" and "v_cache0" when split or
// "cache0" when combined, plus "position0" in both cases. The size checks come first, so a throw
// leaves `inputs` untouched.
void bindCacheInputs(Inputs& inputs, KVCacheState const& state, std::int64_t layerCount)
{
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number. The result is the smallest of the three sizes, so 6 requested layers with 5
    // positions give 5 and fail the next check.
    auto const layers = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(layerCount, 0)),
        std::min(state.caches.size(), state.positions.size()));
    if (layers < static_cast<std::size_t>(std::max<std::int64_t>(layerCount, 0))
        || (state.vCaches && state.vCaches->size() < layers)) {
        throw PocketTTSError::processingFailed("KV cache state holds fewer layers than " + std::to_string(layerCount));
    }
    for (std::size_t i = 0; i < layers; ++i) {
        auto const index = std::to_string(i);
        if (state.vCaches) {
            inputs["k_cache" + index] = state.caches[i];
            inputs["v_cache" + index] = (*state.vCaches)[i];
        } else {
            inputs["cache" + index] = state.caches[i];
        }
        inputs["position" + index] = state.positions[i];
    }
}

// Replaces the state's pointers with the model's output arrays, so other holders of the former
// tensors still see the old contents. A missing output throws partway through, with earlier layers
// already replaced, so a state should not be continued after an error.
void updateCache(
    MLFeatureProvider const& outputs, KVCacheState& state, PocketTtsLayerKeys const& keys, std::string const& modelName)
{
    auto const layers = keys.cacheKeys.size();
    // Covers every index used in the loop, and throws before anything in the state has changed.
    if (keys.positionKeys.size() < layers || (keys.vCacheKeys && keys.vCacheKeys->size() < layers)
        || state.caches.size() < layers || state.positions.size() < layers
        || (state.vCaches && state.vCaches->size() < layers)) {
        throw PocketTTSError::processingFailed(modelName + " layer keys and KV cache state disagree on the layers");
    }
    for (std::size_t i = 0; i < layers; ++i) {
        auto cache = outputArray(outputs, keys.cacheKeys[i]);
        if (!cache) {
            throw PocketTTSError::processingFailed("Missing " + modelName + " cache output: " + keys.cacheKeys[i]);
        }
        auto position = outputArray(outputs, keys.positionKeys[i]);
        if (!position) {
            throw PocketTTSError::processingFailed(
                "Missing " + modelName + " position output: " + keys.positionKeys[i]);
        }
        state.caches[i] = std::move(cache);
        state.positions[i] = std::move(position);
        if (keys.vCacheKeys) {
            auto values = outputArray(outputs, (*keys.vCacheKeys)[i]);
            if (!values) {
                throw PocketTTSError::processingFailed(
                    "Missing " + modelName + " v-cache output: " + (*keys.vCacheKeys)[i]);
            }
            if (state.vCaches) {
                (*state.vCaches)[i] = std::move(values);
            }
        }
    }
}

// Also accepts positions of other element types, since value() is read as a number and then cut to
// an integer.
std::int64_t cachePosition(KVCacheState const& state)
{
    if (state.positions.empty() || !state.positions.front() || state.positions.front()->count() < 1) {
        throw PocketTTSError::processingFailed("KV cache state has no position");
    }
    auto const value = state.positions.front()->value(0);
    // Must precede the cast: converting NaN or infinity to an integer is undefined behaviour.
    if (!std::isfinite(value)) {
        auto const text = "KV cache position is not finite (" + std::to_string(value) + ")";
        logger().error(text);
        throw PocketTTSError::processingFailed(text);
    }
    return static_cast<std::int64_t>(value);
}

// Writes one position. The state is held by reference across the suspension, so the caller must
// keep it alive and leave it alone until the task ends; the model and keys are taken by value and
// live in the coroutine.
lumora::Task<void> runCondStep(ArrayPtr conditioning, KVCacheState& state, ModelPtr model, PocketTtsLayerKeys keys)
{
    requireRoom(state, 1, "cond_step");
    Inputs inputs { { "conditioning", std::move(conditioning) } };
    bindCacheInputs(inputs, state, layerCountOf(keys));
    auto outputs = co_await model->predictionAsync(provider(inputs));
    updateCache(*outputs, state, keys, "cond_step");
}

// Writes many positions with few predictions by cutting the rows into chunks of at most 256. For
// 300 tokens the first pass takes 256 rows and the second 44; for a count of zero no prediction
// runs.
lumora::Task<void> runCondPrefill(std::vector<float> embeddings, std::int64_t tokenCount, KVCacheState& state,
    ModelPtr model, PocketTtsLayerKeys keys)
{
    constexpr std::int64_t maxRows = 256;
    auto const available = static_cast<std::int64_t>(embeddings.size());
    for (std::int64_t start = 0; start < tokenCount;) {
        auto const chunk = std::min(tokenCount - start, maxRows);
        // Repeated for each chunk because updateCache has moved the position meanwhile. A throw
        // here can therefore come after earlier chunks have entered the state.
        requireRoom(state, chunk, "cond_prefill");
        // The tensor has 256 rows whatever the chunk size, and "valid_len" tells the model how
        // many of them count. A new one per chunk keeps rows of the previous chunk out of a
        // shorter last one.
        auto [conditioning, data] = zeroArray({ 1, maxRows, floatsPerPosition });
        // Limits the read to what the vector holds. In the 300-token example the second chunk
        // starts at float 262144 and copies 44 * 1024 = 45056.
        auto const copied = std::min(available - start * floatsPerPosition, chunk * floatsPerPosition);
        if (copied > 0) {
            std::copy_n(embeddings.data() + start * floatsPerPosition, copied, data);
        }
        Inputs inputs { { "conditioning", conditioning }, { "valid_len", positionArray(static_cast<float>(chunk)) } };
        bindCacheInputs(inputs, state, layerCountOf(keys));
        auto outputs = co_await model->predictionAsync(provider(inputs));
        updateCache(*outputs, state, keys, "cond_prefill");
        start += chunk;
    }
}

lumora::Task<std::pair<ArrayPtr, float>> runFlowLMStep(
    ArrayPtr sequence, ArrayPtr bosEmb, KVCacheState& state, ModelPtr model, PocketTtsLayerKeys keys)
{
    // Both keys are optional and are dereferenced below, so they are checked before the prediction
    // is spent.
    if (!keys.transformerOut || !keys.eosLogit) {
        throw PocketTTSError::processingFailed("flowlm_step layer keys missing transformer/eos outputs");
    }
    requireRoom(state, 1, "flowlm_step");
    Inputs inputs { { "sequence", std::move(sequence) } };
    // Only models without separate value caches get the "bos_emb" input; for the split layout the
    // argument goes unused.
    if (!keys.vCacheKeys) {
        inputs["bos_emb"] = std::move(bosEmb);
    }
    bindCacheInputs(inputs, state, layerCountOf(keys));
    auto outputs = co_await model->predictionAsync(provider(inputs));
    // Both results are fetched and checked before updateCache, so if one is missing the state
    // stays as it was. The logit is returned raw, leaving the stop decision to the caller.
    auto transformer = outputArray(*outputs, *keys.transformerOut);
    if (!transformer) {
        throw PocketTTSError::processingFailed("Missing flowlm_step transformer output");
    }
    auto eos = outputArray(*outputs, *keys.eosLogit);
    if (!eos || eos->count() < 1) {
        throw PocketTTSError::processingFailed("Missing flowlm_step EOS logit");
    }
    auto const eosLogit = static_cast<float>(eos->value(0));
    updateCache(*outputs, state, keys, "flowlm_step");
    co_return std::pair { std::move(transformer), eosLogit };
}

// Builds the state in two stages, voice then text, each either in batches or one row at a time.
// The reference parameters are read after suspensions, so their objects must outlive the task.
lumora::Task<KVCacheState> prefillKVCache(PocketTtsVoiceData const& voiceData,
    std::vector<std::vector<float>> const& textEmbeddings, std::optional<std::vector<float>> const& bosBeforeVoice,
    ModelPtr condModel, PocketTtsLayerKeys condKeys, ModelPtr condPrefillModel,
    std::optional<PocketTtsLayerKeys> condPrefillKeys, bool useCondPrefill)
{
    // Batching needs both the flag and the keys; the prefill model must then be present too, as it
    // is used without a further check.
    bool const batched = useCondPrefill && condPrefillKeys.has_value();
    // Layer count and layout come from the single-step keys even when batching, so the prefill
    // keys have to describe the same layers.
    auto const layerCount = layerCountOf(condKeys);
    bool const splitKV = condKeys.vCacheKeys.has_value();
    KVCacheState state;
    // A snapshot already contains the voice, so the audio prompt and bosBeforeVoice are not
    // consulted.
    if (voiceData.cacheSnapshot) {
        state = kvCacheState(*voiceData.cacheSnapshot, layerCount, splitKV);
    } else {
        state = emptyKVCacheState(layerCount, splitKV);
        auto const promptLength = voiceData.promptLength;
        // With no prompt frames the voice stage is skipped, and the bosBeforeVoice constant is not
        // required.
        if (promptLength >= 1) {
            if (!bosBeforeVoice) {
                throw PocketTTSError::processingFailed(
                    "PocketTTS v1 cloned-voice prefill requires bos_before_voice constant. Re-download the language "
                    "pack to get constants_bin/bos_before_voice.bin (added in the Velquor #592 fix).");
            }
            // The batched path appends the frames directly after this row, so any other length
            // would shift every frame off its 1024-float boundary.
            if (static_cast<std::int64_t>(bosBeforeVoice->size()) != floatsPerPosition) {
                throw PocketTTSError::processingFailed("bos_before_voice has " + std::to_string(bosBeforeVoice->size())
                    + " floats, expected " + std::to_string(floatsPerPosition));
            }
            auto const promptFloats = promptLength * floatsPerPosition;
            // Extra floats are tolerated; only the first promptLength frames are used.
            if (static_cast<std::int64_t>(voiceData.audioPrompt.size()) < promptFloats) {
                throw PocketTTSError::processingFailed("voice prompt has "
                    + std::to_string(voiceData.audioPrompt.size()) + " floats, expected "
                    + std::to_string(promptFloats));
            }
            // Both branches feed the same rows in the same order, bosBeforeVoice first. A prompt
            // of 125 frames makes 126 rows: one batched prediction, or 126 single steps.
            if (batched) {
                std::vector<float> embeddings(*bosBeforeVoice);
                embeddings.insert(
                    embeddings.end(), voiceData.audioPrompt.begin(), voiceData.audioPrompt.begin() + promptFloats);
                co_await runCondPrefill(
                    std::move(embeddings), promptLength + 1, state, condPrefillModel, *condPrefillKeys);
            } else {
                co_await runCondStep(
                    conditioningFrame(*bosBeforeVoice, 0, floatsPerPosition), state, condModel, condKeys);
                for (std::int64_t frame = 0; frame < promptLength; ++frame) {
                    co_await runCondStep(
                        conditioningFrame(voiceData.audioPrompt, frame * floatsPerPosition, floatsPerPosition), state,
                        condModel, condKeys);
                }
            }
        }
    }
    // Text rows continue from the position the voice reached; without text the state holds the
    // voice alone.
    if (!textEmbeddings.empty()) {
        if (batched) {
            std::vector<float> embeddings;
            embeddings.reserve(textEmbeddings.size() * static_cast<std::size_t>(floatsPerPosition));
            // The rows are joined without padding, so each embedding must have exactly 1024 floats
            // for the following ones to stay aligned.
            for (auto const& embedding : textEmbeddings) {
                embeddings.insert(embeddings.end(), embedding.begin(), embedding.end());
            }
            co_await runCondPrefill(std::move(embeddings), static_cast<std::int64_t>(textEmbeddings.size()), state,
                condPrefillModel, *condPrefillKeys);
        } else {
            for (auto const& embedding : textEmbeddings) {
                co_await runCondStep(conditioningFrame(embedding, 0, floatsPerPosition), state, condModel, condKeys);
            }
        }
    }
    // More than a log line: cachePosition throws if the finished state has no layers or its
    // position is not finite, so such a state is not returned.
    logger().info("KV cache prefilled to position " + std::to_string(cachePosition(state)));
    co_return state;
}

} // namespace velquor::PocketTtsSynthesizer
