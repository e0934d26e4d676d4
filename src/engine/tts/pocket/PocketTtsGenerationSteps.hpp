#pragma once

#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "engine/tts/pocket/PocketTtsModelKeys.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace velquor::PocketTtsSynthesizer {

using ArrayPtr = std::shared_ptr<lumora::coreml::MLMultiArray>;
using ModelPtr = std::shared_ptr<lumora::coreml::MLModel>;
using Inputs = std::map<std::string, ArrayPtr>;

inline constexpr std::int64_t cacheCapacity = 512;
inline constexpr std::int64_t cacheHeads = 16;
inline constexpr std::int64_t cacheHeadWidth = 64;
inline constexpr std::int64_t floatsPerPosition = cacheHeads * cacheHeadWidth;

// The transformer key-value cache carried from call to call. Its tensors are shared: a copied value still shares
// them, and the steps replace entries rather than writing into them; take `deepCopy` to keep a state unchanged.
struct KVCacheState {
    std::vector<ArrayPtr> caches; // [2, 1, 512, 16, 64] combined, or the keys [1, 512, 16, 64] when split
    std::optional<std::vector<ArrayPtr>> vCaches; // the values when split
    std::vector<ArrayPtr> positions; // [1] each: positions already written

    KVCacheState deepCopy() const;
};

// Throw PocketTTSError::processingFailed with the messages the synthesis logs and shows.
KVCacheState emptyKVCacheState(std::int64_t layerCount, bool splitKV);
KVCacheState kvCacheState(PocketTtsVoiceCacheSnapshot const& snapshot, std::int64_t layerCount, bool splitKV);

// [1, 1, count] holding values[offset, offset + count).
ArrayPtr conditioningFrame(std::span<float const> values, std::int64_t offset, std::int64_t count);
// [1, count] holding the first count values of `source`, whatever its element type.
ArrayPtr rowArray(lumora::coreml::MLMultiArray const& source, std::int64_t count);
std::pair<ArrayPtr, float*> zeroArray(std::vector<std::int64_t> shape);

void bindCacheInputs(Inputs& inputs, KVCacheState const& state, std::int64_t layerCount);
void updateCache(lumora::coreml::MLFeatureProvider const& outputs, KVCacheState& state, PocketTtsLayerKeys const& keys,
    std::string const& modelName);

// The cache position of layer 0. Throws processingFailed when there is none or it is not a finite number.
std::int64_t cachePosition(KVCacheState const& state);

lumora::Task<void> runCondStep(ArrayPtr conditioning, KVCacheState& state, ModelPtr model, PocketTtsLayerKeys keys);
lumora::Task<void> runCondPrefill(std::vector<float> embeddings, std::int64_t tokenCount, KVCacheState& state,
    ModelPtr model, PocketTtsLayerKeys keys);
// The transformer output and the end-of-speech logit.
lumora::Task<std::pair<ArrayPtr, float>> runFlowLMStep(
    ArrayPtr sequence, ArrayPtr bosEmb, KVCacheState& state, ModelPtr model, PocketTtsLayerKeys keys);

lumora::Task<KVCacheState> prefillKVCache(PocketTtsVoiceData const& voiceData,
    std::vector<std::vector<float>> const& textEmbeddings, std::optional<std::vector<float>> const& bosBeforeVoice,
    ModelPtr condModel, PocketTtsLayerKeys condKeys, ModelPtr condPrefillModel,
    std::optional<PocketTtsLayerKeys> condPrefillKeys, bool useCondPrefill);

struct SynthesisResult {
    std::vector<std::uint8_t> audio; // mono 16-bit PCM WAV at 24000 Hz
    std::vector<float> samples;
    std::int64_t frameCount = 0;
    std::optional<std::int64_t> eosStep;
};

} // namespace velquor::PocketTtsSynthesizer
