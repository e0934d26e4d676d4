#pragma once

#include "engine/asr/streaming/NemotronMultilingualStreamingConfig.hpp"
#include "engine/asr/streaming/NemotronMultilingualTokenizer.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::coreml {
class MLModel;
} // namespace lumora::coreml

namespace velquor {

// The models of one language-and-chunk variant of the multilingual streaming recogniser, with their configuration
// and vocabulary. Made once; copies share the models, which never change, so any number of recognisers adopt one set
// and call its models at the same time.
struct SharedNemotronMultilingualModels {
    std::shared_ptr<lumora::coreml::MLModel const> encoder;
    std::shared_ptr<lumora::coreml::MLModel const> decoder;
    std::shared_ptr<lumora::coreml::MLModel const> joint;
    std::shared_ptr<lumora::coreml::MLModel const> decoderJoint;
    std::shared_ptr<lumora::coreml::MLModel const> decoderJointArgmax;
    std::shared_ptr<lumora::coreml::MLModel const> decoderJointNoEncProj;
    std::shared_ptr<lumora::coreml::MLModel const> jointNoEncProjBatched;
    bool encoderIsStateful = false;
    NemotronMultilingualStreamingConfig config;
    std::shared_ptr<NemotronMultilingualTokenizer const> tokenizer;
    lumora::coreml::MLModelConfiguration mlConfiguration;

    // The encoder and a fused model, or the encoder, the decoder and the joint.
    bool canDecode() const;
};

// Finding, fetching and loading a variant. Every function belongs to no recogniser and runs on the caller's task.
namespace NemotronMultilingualModelSet {

// "latin" for a code beginning (in any case) with en, es, fr, it, pt or de; "multilingual" otherwise.
std::string languageDirectory(std::string_view languageCode);

// <root>/<repository folder>/<language folder>/<chunk ms>ms; the root is the engine's models folder when none.
std::filesystem::path variantFolder(
    std::string_view languageCode, std::int64_t chunkMs, std::optional<std::filesystem::path> const& root);

// Whether a "tokenizer.json" maps an id other than the metadata's blank to "<blank>". Unreadable or malformed files
// count as sound. Never throws.
bool hasCorruptBlankEntry(std::filesystem::path const& tokenizerFile, std::filesystem::path const& metadataFile);

// Whether the folder holds, whole, every file the loader reads: "metadata.json", "tokenizer.json", the encoder, a
// decode path, and no optional model left part-way through its download.
bool isCachedVariant(std::filesystem::path const& folder);

// Returns the variant folder, fetching its compiled models (never package sources) unless it is cached; files
// already there are kept. A cached folder whose vocabulary holds a stray "<blank>" has its "tokenizer.json" fetched
// again, the old file put back when that fails. The hub's errors pass unchanged when the variant was not cached.
lumora::Task<std::filesystem::path> downloadVariant(std::string languageCode, std::int64_t chunkMs,
    std::optional<std::filesystem::path> root = std::nullopt, DownloadProgressHandler progressHandler = {});

// Loads a variant folder: its configuration (checked as an adopting recogniser needs it), its vocabulary and every
// model there. The configuration defaults to the CPU and neural engine. Throws ASRError::unsupportedPlatform on a host
// that cannot run the int8 models, AsrModelsError::modelNotFound for a missing encoder or decode path, the JSON
// reader's, the vocabulary's and the runtime's errors, and ASRError::processingFailed naming a field no recogniser
// could use.
lumora::Task<SharedNemotronMultilingualModels> preloadShared(
    std::filesystem::path folder, std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt);

// downloadVariant, then preloadShared. A failed download throws its own error before the host is asked.
lumora::Task<SharedNemotronMultilingualModels> downloadAndPreloadShared(std::string languageCode, std::int64_t chunkMs,
    std::optional<std::filesystem::path> root = std::nullopt,
    std::optional<lumora::coreml::MLModelConfiguration> configuration = std::nullopt,
    DownloadProgressHandler progressHandler = {});

// Prediction options with an array bound in advance to every output of a fixed, positive shape that is not a state
// ("h_out", "c_out", the caches and the mel cache); none without a model or when nothing is bound.
std::optional<lumora::coreml::MLPredictionOptions> makeOutputBackingOptions(
    std::shared_ptr<lumora::coreml::MLModel const> const& model);

// Throws ASRError::processingFailed naming field and value when a recogniser could not use the configuration:
// blankIdx or defaultPromptId beyond 32 bits, chunkMelFrames below 1, preEncodeCache outside 0...totalMelFrames,
// a cache or decoder state shape with a dimension below 1 or more than 2^28 elements.
void validateForAdoption(NemotronMultilingualStreamingConfig const& config);

// Whether this host runs the int8 models; the recognisers' loading entry points refuse otherwise.
bool hostRunsInt8Models();
// Test seam: overrides the host's answer (none restores it).
void setHostRunsInt8ModelsForTesting(std::optional<bool> runs);

inline constexpr std::string_view unsupportedHostMessage
    = "Nemotron multilingual int8 streaming models require Apple Silicon (ANE).";

} // namespace NemotronMultilingualModelSet

} // namespace velquor
