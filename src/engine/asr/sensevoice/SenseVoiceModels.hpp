#pragma once

#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velquor {

enum class SenseVoiceEncoderPrecision { fp16, int8, fp32 };
std::string_view rawValue(SenseVoiceEncoderPrecision precision); // "fp16", "int8", "fp32"
std::optional<SenseVoiceEncoderPrecision> senseVoiceEncoderPrecision(std::string_view rawValue);

// The two models and the vocabulary of the SenseVoice recogniser. An immutable value; copies share the models. The
// static operations keep no state and may run from any thread; two downloads of one folder are not coordinated.
struct SenseVoiceModels {
    std::shared_ptr<lumora::coreml::MLModel> preprocessor;
    std::shared_ptr<lumora::coreml::MLModel> encoder;
    std::unordered_map<std::int64_t, std::string> vocabulary;

    // The repository folder in the engine's models folder, fetched from the hub (the precision's encoder) unless
    // `force` is false and the compiled models and "vocab.json" are there; `force` first removes that folder. Throws
    // the hub's errors, and lumora::files::FileError when the environment names no data folder.
    static lumora::Task<std::filesystem::path> download(
        SenseVoiceEncoderPrecision precision, bool force = false, DownloadProgressHandler progressHandler = {});
    // The preprocessor on the CPU, the encoder on all compute units for fp32, else on the CPU and Neural Engine; a
    // model found only as a package is compiled first. Throws ASRError::processingFailed for a model in neither form
    // or a vocabulary in neither form, and the file read's, compilation's and runtime's errors.
    static SenseVoiceModels load(std::filesystem::path const& folder, SenseVoiceEncoderPrecision precision);
    static bool modelsExist(std::filesystem::path const& folder, SenseVoiceEncoderPrecision precision);
    // download() without force, then load() from its folder.
    static lumora::Task<SenseVoiceModels> downloadAndLoad(
        SenseVoiceEncoderPrecision precision, DownloadProgressHandler progressHandler = {});
};

} // namespace velquor
