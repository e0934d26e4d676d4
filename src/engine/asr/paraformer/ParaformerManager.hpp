#pragma once

#include "engine/asr/paraformer/ParaformerModels.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace velquor {

// The Paraformer recogniser: 16 kHz mono audio to features, encoder frames, one integrate-and-fire weight per frame,
// and the fired embeddings decoded in one pass. A transcription holds the manager's lock from start to end, so calls
// from several threads run one at a time; successive transcriptions are independent.
class ParaformerManager {
public:
    explicit ParaformerManager(ParaformerModels models);
    virtual ~ParaformerManager() = default;
    ParaformerManager(ParaformerManager const&) = delete;
    ParaformerManager& operator=(ParaformerManager const&) = delete;

    // The bundle downloaded when missing, then loaded. Throws the bundle's errors.
    static lumora::Task<std::unique_ptr<ParaformerManager>> load(
        ParaformerPrecision precision, DownloadProgressHandler progressHandler = {});

    ParaformerModels const& models() const { return models_; }

    // The file's audio converted to 16 kHz mono. Throws the converter's and the file reader's errors, and those of
    // transcribe(audio).
    virtual std::string transcribe(std::filesystem::path const& audioURL);
    // At most 512 feature frames are used and 128 tokens decoded, each cut logged. Throws ASRError::processingFailed
    // for a missing or misshapen model output, and the runtime's errors.
    virtual std::string transcribe(std::span<float const> audio);

protected:
    virtual std::shared_ptr<lumora::coreml::MLMultiArray> runPreprocessor(std::span<float const> audio);
    virtual std::shared_ptr<lumora::coreml::MLMultiArray> runEncoder(
        lumora::coreml::MLMultiArray const& features, std::int64_t frames);
    virtual std::vector<float> runCifAlphas(
        std::shared_ptr<lumora::coreml::MLMultiArray> encoderOutput, std::int64_t frames);
    // `frameVectors` holds the frames' 512 values each, `embeddings` the tokens' 512 values each.
    virtual std::shared_ptr<lumora::coreml::MLMultiArray> runDecoder(std::span<float const> frameVectors,
        std::int64_t frames, std::span<float const> embeddings, std::int64_t tokens);

private:
    ParaformerModels const models_;
    std::mutex mutex_; // guards: one transcription at a time on the models
};

} // namespace velquor
