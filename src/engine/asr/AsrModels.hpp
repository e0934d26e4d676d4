#pragma once

#include "engine/asr/AsrModelVersion.hpp"
#include "engine/asr/TdtTokenFilters.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLModelConfiguration.hpp"
#include "platform/coreml/MLPredictionOptions.hpp"

#include <filesystem>
#include <memory>

namespace velquor {

// One loaded Parakeet model bundle: immutable, freely copied and read from any thread; copies share the models.
struct AsrModels {
    std::shared_ptr<lumora::coreml::MLModel> encoder; // null exactly for a fused front end
    std::shared_ptr<lumora::coreml::MLModel> preprocessor;
    std::shared_ptr<lumora::coreml::MLModel> decoder;
    std::shared_ptr<lumora::coreml::MLModel> joint;
    std::shared_ptr<lumora::coreml::MLModel> ctcHead; // tdtCtc110m only, and optional there
    lumora::coreml::MLModelConfiguration configuration;
    TokenVocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    bool usesSplitFrontend() const { return !hasFusedEncoder(version); }

    // The v2 presence set, made once.
    static ModelSet const& requiredModelNames();
    // CPU and Neural Engine, low-precision accumulation allowed.
    static lumora::coreml::MLModelConfiguration defaultConfiguration();
    // CPU only when the environment holds "CI" (any value), else CPU and Neural Engine; low precision as asked.
    static lumora::coreml::MLModelConfiguration optimizedConfiguration(bool enableFP16);
    static lumora::coreml::MLPredictionOptions optimizedPredictionOptions();
    // The version's repository folder in the engine's models folder.
    static std::filesystem::path defaultCacheDirectory(AsrModelVersion version);

    // Reads the version's vocabulary from the models root (the parent of `folder`) joined with the version
    // repository's folder name: a JSON array of pieces, or an object from integer keys to pieces (other keys
    // skipped). Throws AsrModelsError: modelNotFound when nothing is there, loadingFailed with "Vocabulary parsing
    // failed" when it cannot be read or parsed, or "Vocabulary file has unexpected format" for another shape.
    static TokenVocabulary loadVocabulary(std::filesystem::path const& folder, AsrModelVersion version);

    // Whether the version's presence set and its vocabulary exist under the models root (the parent of `folder`)
    // joined with the version repository's folder name. Anything at a path counts: nothing is opened. A path that
    // cannot be examined counts as missing.
    static bool modelsExist(
        std::filesystem::path const& folder, AsrModelVersion version, ParakeetEncoderPrecision encoderPrecision);
};

} // namespace velquor
