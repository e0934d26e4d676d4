#pragma once

#include "engine/asr/ASRResult.hpp"
#include "engine/asr/streaming/NemotronMultilingualStreamingConfig.hpp"
#include "engine/asr/streaming/NemotronMultilingualTokenizer.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::coreml {
class MLModel;
class MLMultiArray;
} // namespace lumora::coreml

namespace velquor {

// Frame and logit access over multi-arrays of any element type and strides.
namespace NemotronMultilingualArrays {

// Index, in logical order, of the largest element: the first of equal ones, NaN never chosen. Throws
// ASRError::processingFailed for an empty array or one of only NaN.
std::int64_t argmaxIndex(lumora::coreml::MLMultiArray const& logits);

// Column t ([0, i, t]) of a [1, D, T] array into `into` when it holds exactly D elements, else into a new float32
// [1, D, 1] array; returns the array written.
std::shared_ptr<lumora::coreml::MLMultiArray> copyEncoderFrame(lumora::coreml::MLMultiArray const& encoded,
    std::int64_t t, std::shared_ptr<lumora::coreml::MLMultiArray> const& into);
std::shared_ptr<lumora::coreml::MLMultiArray> encoderFrame(lumora::coreml::MLMultiArray const& encoded, std::int64_t t);

// Row t ([0, t, i]) of a [1, T, P] array, likewise into a [1, 1, P] array.
std::shared_ptr<lumora::coreml::MLMultiArray> copyProjectedFrame(lumora::coreml::MLMultiArray const& projected,
    std::int64_t t, std::shared_ptr<lumora::coreml::MLMultiArray> const& into);
std::shared_ptr<lumora::coreml::MLMultiArray> projectedFrame(
    lumora::coreml::MLMultiArray const& projected, std::int64_t t);

// The first time step of a "decoder_out" [1, H, T...] as a new float32 [1, H, 1] array.
std::shared_ptr<lumora::coreml::MLMultiArray> firstDecoderStep(lumora::coreml::MLMultiArray const& decoderOut);

// The encoder's mel input [1, bands, total]: the previous chunk's cached frames first, the chunk's own from frame
// `preEncodeCache` on (those past `total` dropped), zeros elsewhere.
std::shared_ptr<lumora::coreml::MLMultiArray> assembleEncoderMel(
    std::shared_ptr<lumora::coreml::MLMultiArray const> const& melCache, lumora::coreml::MLMultiArray const& mel,
    std::int64_t totalMelFrames, std::int64_t melFeatures, std::int64_t preEncodeCache);
// The last min(T, preEncodeCache) frames of a chunk's [1, bands, T] mel features, carried to the next chunk.
std::shared_ptr<lumora::coreml::MLMultiArray> melCacheTail(
    lumora::coreml::MLMultiArray const& mel, std::int64_t melFeatures, std::int64_t preEncodeCache);

} // namespace NemotronMultilingualArrays

// The decode models, their prediction options and the reusable step arrays a recogniser holds for one adopted set.
struct NemotronMultilingualDecodeModels {
    std::shared_ptr<lumora::coreml::MLModel const> decoder;
    std::shared_ptr<lumora::coreml::MLModel const> joint;
    std::shared_ptr<lumora::coreml::MLModel const> decoderJoint;
    std::shared_ptr<lumora::coreml::MLModel const> decoderJointArgmax;
    std::shared_ptr<lumora::coreml::MLModel const> decoderJointNoEncProj;
    std::optional<lumora::coreml::MLPredictionOptions> decoderPredictionOptions;
    std::optional<lumora::coreml::MLPredictionOptions> jointPredictionOptions;
    std::optional<lumora::coreml::MLPredictionOptions> decoderJointPredictionOptions;
    std::optional<lumora::coreml::MLPredictionOptions> decoderJointArgmaxPredictionOptions;
    std::optional<lumora::coreml::MLPredictionOptions> decoderJointNoEncProjPredictionOptions;
    std::shared_ptr<lumora::coreml::MLMultiArray> encoderStepBuf;
    std::shared_ptr<lumora::coreml::MLMultiArray> encoderProjStepBuf;
    std::shared_ptr<lumora::coreml::MLMultiArray> tokenInputBuf;
    std::shared_ptr<lumora::coreml::MLMultiArray> tokenLenBuf;
};

// What the greedy search carries from chunk to chunk.
struct NemotronMultilingualDecodeState {
    std::shared_ptr<lumora::coreml::MLMultiArray> hState;
    std::shared_ptr<lumora::coreml::MLMultiArray> cState;
    std::int32_t lastToken = 0;
    std::vector<std::int64_t> accumulatedTokenIds;
    std::vector<TokenTiming> accumulatedTokenTimings;
    std::optional<std::string> firstDetectedLanguage;
};

// One decode step's token and the state that comes with it.
struct NemotronMultilingualStepResult {
    std::int32_t tokenId = 0;
    std::shared_ptr<lumora::coreml::MLMultiArray> hOut;
    std::shared_ptr<lumora::coreml::MLMultiArray> cOut;
};

// What a decode step reports, path by path, when a model gives no array under a name it must.
struct NemotronMultilingualStepMessages {
    char const* projectedFused = "B3+B1 fused decoder_joint_noencproj failed";
    char const* fusedArgmax = "Triple-fused decoder_joint_argmax failed";
    char const* fused = "Fused decoder_joint failed";
    char const* decoder = "Decoder failed";
    char const* joint = "Joint failed";
};

namespace NemotronMultilingualFrameDecode {

inline constexpr int maxSymbolsPerFrame = 10;
inline constexpr double frameSeconds = 0.08;

// The first loaded of: the projected fused model (when a projected frame is given), the fused model with its argmax,
// the fused model, the decoder then the joint. Throws ASRError::processingFailed with the path's message when a model
// gives no array under a name it must, or when no path has its models; the runtime's errors pass unchanged.
lumora::Task<NemotronMultilingualStepResult> decodeStep(NemotronMultilingualDecodeModels const& models,
    std::shared_ptr<lumora::coreml::MLMultiArray> encoderStep,
    std::shared_ptr<lumora::coreml::MLMultiArray> projectedStep, std::int32_t token,
    std::shared_ptr<lumora::coreml::MLMultiArray> h, std::shared_ptr<lumora::coreml::MLMultiArray> c,
    NemotronMultilingualStepMessages messages = {});

// Greedy search over the T frames of a chunk's [1, D, T] encoder output (and its [1, T, P] projection, if any), at
// most ten symbols a frame, starting at stream frame `frameBase`. `state` changes only when the whole chunk decodes,
// so a failed chunk retried repeats no token. Returns whether the chunk emitted a token.
lumora::Task<bool> decodeFrames(NemotronMultilingualDecodeModels models, NemotronMultilingualStreamingConfig config,
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer,
    std::shared_ptr<lumora::coreml::MLMultiArray> encoded, std::shared_ptr<lumora::coreml::MLMultiArray> projected,
    std::int64_t frameBase, NemotronMultilingualDecodeState& state);

// Takes a non-blank step's token, emitted on stream frame `frame`, into `state`: its id, its timing (none for a
// language tag), the state that came with it, and the stream's language when this is its first tag.
void emitToken(NemotronMultilingualStreamingConfig const& config, NemotronMultilingualTokenizer const& tokenizer,
    NemotronMultilingualStepResult const& step, std::int64_t frame, NemotronMultilingualDecodeState& state);

// The timing of token k emitted on stream frame `frame`; none for a language tag.
std::optional<TokenTiming> tokenTiming(NemotronMultilingualStreamingConfig const& config,
    NemotronMultilingualTokenizer const& tokenizer, std::int64_t tokenId, std::int64_t frame);

} // namespace NemotronMultilingualFrameDecode

} // namespace velquor
