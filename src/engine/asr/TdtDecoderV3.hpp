#pragma once

#include "engine/asr/ASRConfig.hpp"
#include "engine/asr/TdtDecoderState.hpp"
#include "engine/asr/TdtHypothesis.hpp"
#include "engine/asr/TdtModelInference.hpp"
#include "engine/asr/TdtTokenFilters.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/Language.hpp"
#include "platform/coreml/MLModel.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

namespace velquor {

// The greedy token-and-duration decoding of one encoder output (a whole utterance or one chunk of a stream). A decoder
// and the state it is given serve one call at a time; make one decoder per call.
class TdtDecoderV3 {
public:
    TdtDecoderV3(AppLogger logger, ASRConfig config, TdtModelInference modelInference = {})
        : logger(std::move(logger))
        , config(std::move(config))
        , modelInference(std::move(modelInference))
    {
    }

    // Decodes on the calling thread and leaves the stream's state in `decoderState`. A language hint makes the joint's
    // top-K outputs read and filters tokens of another script (and, for latin languages but English, the suppressed
    // ids); both need `vocabulary`. Throws ASRError (processingFailed) for malformed model outputs or inputs, the
    // runtime's errors unchanged, and lumora::CancelledError once `stopToken` asks, checked before every joint call.
    // On a failure the state keeps its advanced arrays and stored projection, but not its last token or time jump.
    TdtHypothesis decode(std::shared_ptr<lumora::coreml::MLMultiArray> const& encoderOutput,
        std::int64_t encoderSequenceLength, std::int64_t actualAudioFrames, lumora::coreml::MLModel const& decoderModel,
        lumora::coreml::MLModel const& jointModel, TdtDecoderState& decoderState, std::int64_t contextFrameAdjustment,
        bool isLastChunk, std::int64_t globalFrameOffset, std::optional<Language> language = std::nullopt,
        TokenVocabulary const* vocabulary = nullptr, std::optional<std::int64_t> emitFromGlobalFrame = std::nullopt,
        std::optional<std::int64_t> startFrameOverride = std::nullopt, std::stop_token stopToken = {});

    AppLogger logger; // writes nothing while decoding
    ASRConfig config;
    TdtModelInference modelInference;
};

} // namespace velquor
