#pragma once

#include "engine/asr/streaming/unified/UnifiedConfig.hpp"
#include "engine/asr/streaming/unified/UnifiedMelExtractor.hpp"
#include "engine/asr/streaming/unified/UnifiedRnntDecoder.hpp"
#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/UnifiedEncoderPrecision.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::coreml {
class MLModel;
class MLMultiArray;
} // namespace lumora::coreml

namespace velquor {

class Tokenizer;

// The models and vocabulary of one Parakeet Unified folder, as both Unified recognisers hold them.
struct UnifiedModelSet {
    std::shared_ptr<lumora::coreml::MLModel> encoder;
    std::shared_ptr<lumora::coreml::MLModel> decoder;
    std::shared_ptr<lumora::coreml::MLModel> jointDecision;
    std::shared_ptr<Tokenizer const> tokenizer;
    std::optional<UnifiedMelExtractor> melFrontEnd;
    std::optional<UnifiedRnntDecoder> rnntDecoder;

    bool complete() const { return encoder && decoder && jointDecision && tokenizer && melFrontEnd && rnntDecoder; }
};

struct UnifiedFolderRequest {
    std::string encoderFile;
    UnifiedEncoderPrecision precision = UnifiedEncoderPrecision::int8;
    UnifiedConfig config;
    std::int64_t melWindowSamples = 0; // the samples one encoder window holds
};

using UnifiedModelLoader = std::function<std::shared_ptr<lumora::coreml::MLModel>(
    std::filesystem::path const& path, lumora::coreml::MLModelConfiguration const& configuration)>;

// Every file a load of `folder` reads is there, a compiled model with its "coremldata.bin".
bool unifiedFolderComplete(std::filesystem::path const& folder, std::string const& encoderFile);

// Loads the folder: the encoder with `configured` (the 8-bit one on the CPU and Neural Engine when all units are
// asked for), decoder and joint on the CPU only. A missing file throws AsrModelsError::modelNotFound, a bad config
// ASRError::processingFailed; the loader's and the vocabulary's errors pass unchanged.
UnifiedModelSet loadUnifiedModelSet(std::filesystem::path const& folder, UnifiedFolderRequest const& request,
    lumora::coreml::MLModelConfiguration const& configured, UnifiedModelLoader const& loadModel);

// Fetches the Unified repository below `modelsFolder` unless `repositoryFolder` is complete; the hub keeps the files
// that are there. Logs `cachedLine` or `downloadLine` followed by the folder.
lumora::Task<void> fetchUnifiedRepositoryUnlessComplete(AppLogger const& logger, std::filesystem::path modelsFolder,
    std::filesystem::path repositoryFolder, std::string encoderFile, std::optional<std::string> variant,
    bool encoderAsExtraName, DownloadProgressHandler progressHandler, std::string cachedLine, std::string downloadLine);

// One window's encoder output and how many of its frames hold audio.
struct UnifiedEncodedWindow {
    std::shared_ptr<lumora::coreml::MLMultiArray> encoder; // [1, hidden, frames]
    std::int64_t validFrames = 0;
};

// Runs the set's front end and encoder over one zero-padded window whose first `validSamples` are audio. An output
// missing, under three dimensions or with a negative length throws ASRError::processingFailed; the encoder's errors
// pass unchanged.
lumora::Task<UnifiedEncodedWindow> encodeUnifiedWindow(
    UnifiedModelSet const& models, std::vector<float> audio, std::int64_t validSamples);

} // namespace velquor
