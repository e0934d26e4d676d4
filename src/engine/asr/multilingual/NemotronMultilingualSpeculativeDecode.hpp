#pragma once

#include "engine/asr/multilingual/NemotronMultilingualFrameDecode.hpp"
#include "engine/asr/streaming/NemotronMultilingualStreamingConfig.hpp"
#include "engine/asr/streaming/NemotronMultilingualTokenizer.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace lumora::coreml {
class MLModel;
class MLMultiArray;
struct MLModelDescription;
} // namespace lumora::coreml

namespace velquor {

// The joint over a window of projected frames that a recogniser holds for one adopted set, with what it keeps from
// chunk to chunk.
struct NemotronMultilingualBatchedJoint {
    std::shared_ptr<lumora::coreml::MLModel const> jointNoEncProjBatched;
    // K: windowLength() of the model.
    std::int64_t jointNoEncProjBatchedK = 8;
    std::optional<lumora::coreml::MLPredictionOptions> jointNoEncProjBatchedPredictionOptions;
    // [1, K, 640] float32, refilled in place window after window.
    std::shared_ptr<lumora::coreml::MLMultiArray> encProjBatchReusable;
    // Whether a projection of another width than 640 was reported already.
    bool otherWidthReported = false;
};

// Windows whose logits were read; between runs the total is the sum of the other two.
struct NemotronMultilingualSpeculativeStatistics {
    std::int64_t specWindowsTotal = 0;
    std::int64_t specWindowsAllBlank = 0;
    std::int64_t specWindowsHitNonBlank = 0;
};

namespace NemotronMultilingualSpeculativeDecode {

inline constexpr std::int64_t defaultWindowLength = 8;
inline constexpr std::int64_t projectedWidth = 640;

// K of a batched joint: dimension 1 of its "encoder_proj" input when that input has two dimensions or more and the
// size is positive, else 8.
std::int64_t windowLength(lumora::coreml::MLModelDescription const& batchedJoint);

// Decodes a chunk's T frames a window of K at a time: one decoder evaluation for the current token and state, one
// batched joint evaluation over the window's projected frames; an all-blank window moves on by K frames, the first
// token of a window is emitted and its frame drained with the per-frame decode step (at most ten symbols a frame),
// and the next window starts after it. Tokens, timings, state and language are those of the per-frame decode whenever
// the batched joint agrees with the decode step. `state` changes only when the whole chunk decodes; the statistics
// keep what the windows evaluated. Without the decoder, the batched joint or a projection, or with a projection of
// another width than 640 (reported once per holder of `batched`), the chunk takes the per-frame decode. Throws
// ASRError::processingFailed naming the evaluation whose output is missing or unusable; the runtime's errors pass
// unchanged. Returns whether the chunk emitted a token.
lumora::Task<bool> speculativeDecode(NemotronMultilingualDecodeModels models, NemotronMultilingualBatchedJoint& batched,
    NemotronMultilingualStreamingConfig config, std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer,
    std::shared_ptr<lumora::coreml::MLMultiArray> encoded, std::shared_ptr<lumora::coreml::MLMultiArray> projected,
    std::int64_t frameBase, NemotronMultilingualDecodeState& state,
    NemotronMultilingualSpeculativeStatistics& statistics);

// The class of window position `position` of [1, K, 1, V] logits: the first of the largest values, the blank when no
// value exceeds the most negative finite float; NaN never wins.
std::int64_t windowClass(lumora::coreml::MLMultiArray const& logits, std::int64_t position, std::int64_t blank);

} // namespace NemotronMultilingualSpeculativeDecode

} // namespace velquor
