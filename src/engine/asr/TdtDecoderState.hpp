#pragma once

#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace velquor {

// The prediction network's recurrent state and what one decoding call hands to the next. Copies share the two arrays
// (the decoder advances them in place), so a state and its copies serve one decoding stream, one call at a time.
struct TdtDecoderState {
    std::shared_ptr<lumora::coreml::MLMultiArray> hiddenState; // float32 [layers, 1, 640]
    std::shared_ptr<lumora::coreml::MLMultiArray> cellState; // float32 [layers, 1, 640]
    std::optional<std::int64_t> lastToken; // last non-blank token fed to the prediction network
    std::shared_ptr<lumora::coreml::MLMultiArray> predictorOutput; // kept "decoder" output, or null
    std::optional<std::int64_t> timeJump; // frames the last call ended past its decodable length

    // A fresh state over two new zeroed aligned arrays. Throws the array-creation error.
    static TdtDecoderState create(std::int64_t decoderLayers);
    // The same for callers that cannot go on without a state: a failure becomes ASRError (processingFailed,
    // "Failed to allocate decoder state: " and the cause).
    static TdtDecoderState make(std::int64_t decoderLayers);

    // Back to fresh: both arrays zeroed in place and kept, the rest cleared.
    void reset();
    // Takes a prediction's "h_out" and "c_out" arrays when they are there.
    void update(lumora::coreml::MLFeatureProvider const& outputs);
};

} // namespace velquor
