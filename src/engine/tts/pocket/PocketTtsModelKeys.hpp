#pragma once

#include "platform/coreml/MLModel.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velquor {

// A discovery failure: its case, and `what()` the description.
template <typename KindType>
class PocketTtsKeyError : public std::runtime_error {
public:
    using Kind = KindType;

    PocketTtsKeyError(Kind kind, std::string const& text)
        : std::runtime_error(text)
        , kind_(kind)
    {
    }

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// The output names of one transformer model (the conditioning or the flow-LM step model), each list in layer order.
struct PocketTtsLayerKeys {
    std::vector<std::string> cacheKeys; // [2, 1, 512, 16, 64] each, or the keys alone when vCacheKeys is set
    std::optional<std::vector<std::string>> vCacheKeys;
    std::vector<std::string> positionKeys; // [1] each
    std::optional<std::string> transformerOut; // [1, 1, 1024], flow-LM only
    std::optional<std::string> eosLogit; // [1, 1, 1], flow-LM only

    enum class DiscoveryErrorKind { shapeMismatch, positionMismatch, missingFlowLMOutputs };
    class DiscoveryError : public PocketTtsKeyError<DiscoveryErrorKind> {
    public:
        using PocketTtsKeyError::PocketTtsKeyError;

        static DiscoveryError shapeMismatch(std::string const& label, std::int64_t expected, std::int64_t found);
        static DiscoveryError positionMismatch(std::string const& label, std::int64_t caches, std::int64_t positions);
        static DiscoveryError missingFlowLMOutputs(std::string const& label, bool transformer, bool eos);
    };

    // The fixed names of the Neural Engine conversions: new_k_cache<i>, new_v_cache<i>, new_position<i>, and with the
    // flag "transformer_out" and "is_eos".
    static PocketTtsLayerKeys standard(std::int64_t layers, bool withFlowLMOutputs);

    // The names read from the model's output shapes; `label` names the model in errors. Throws DiscoveryError.
    static PocketTtsLayerKeys discover(lumora::coreml::MLModel const& model, std::int64_t expectedLayers,
        bool requiresFlowLMOutputs, std::string const& label);
    static PocketTtsLayerKeys discover(lumora::coreml::MLModelDescription const& description,
        std::int64_t expectedLayers, bool requiresFlowLMOutputs, std::string const& label);

    // Sort keys of the discovery; none when the name carries no usable number.
    static std::optional<std::int64_t> cacheLayerIndex(std::string_view name);
    static std::optional<std::int64_t> trailingNumber(std::string_view name);

    friend bool operator==(PocketTtsLayerKeys const&, PocketTtsLayerKeys const&) = default;
};

// The Mimi decoder's names: its audio frame, and which output of a step feeds which state input of the next.
struct PocketTtsMimiKeys {
    std::string audioOutput; // [1, 1, 1920]
    std::vector<std::pair<std::string, std::string>> stateMapping; // (state input, output), in the state list's order
    std::map<std::string, std::vector<std::int64_t>> stateShapes; // every multi-array input but "latent"

    enum class DiscoveryErrorKind { unmatchedStateInput, missingAudioOutput };
    class DiscoveryError : public PocketTtsKeyError<DiscoveryErrorKind> {
    public:
        using PocketTtsKeyError::PocketTtsKeyError;

        static DiscoveryError unmatchedStateInput(std::string const& name, std::vector<std::int64_t> const& shape);
        static DiscoveryError missingAudioOutput();
    };

    // The decoder's state inputs, in the order outputs of one shape are handed out.
    static std::vector<std::string_view> const& stateNames();

    // Throws DiscoveryError.
    static PocketTtsMimiKeys discover(lumora::coreml::MLModel const& model);
    static PocketTtsMimiKeys discover(lumora::coreml::MLModelDescription const& description);

    friend bool operator==(PocketTtsMimiKeys const&, PocketTtsMimiKeys const&) = default;
};

} // namespace velquor
