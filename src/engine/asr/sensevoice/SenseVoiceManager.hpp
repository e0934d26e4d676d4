#pragma once

#include "engine/asr/sensevoice/SenseVoiceConfig.hpp"
#include "engine/asr/sensevoice/SenseVoiceModels.hpp"
#include "engine/foundation/download/DownloadProgress.hpp"
#include "platform/coreml/MLMultiArray.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace velquor {

// The SenseVoice recogniser: 16 kHz mono audio to features, CTC logits for a language and a text-normalisation id,
// greedy CTC decoding and the tags removed. A transcription holds the manager's lock from start to end, so calls from
// several threads run one at a time; successive transcriptions are independent.
class SenseVoiceManager {
public:
    SenseVoiceManager(SenseVoiceModels models, std::int32_t language, std::int32_t textNorm);
    virtual ~SenseVoiceManager() = default;
    SenseVoiceManager(SenseVoiceManager const&) = delete;
    SenseVoiceManager& operator=(SenseVoiceManager const&) = delete;

    // The bundle downloaded when missing, then loaded, with the default language and text normalisation. Throws the
    // bundle's errors.
    static lumora::Task<std::unique_ptr<SenseVoiceManager>> load(
        SenseVoiceEncoderPrecision precision, DownloadProgressHandler progressHandler = {});

    SenseVoiceModels const& models() const { return models_; }
    std::int32_t language() const { return language_; }
    std::int32_t textNorm() const { return textNorm_; }

    // The file's audio converted to 16 kHz mono. Throws the converter's and the file reader's errors, and those of
    // transcribe(audio).
    virtual std::string transcribe(std::filesystem::path const& audioURL);
    // At most 1800 feature frames are used, the cut logged. Throws ASRError::processingFailed for a missing or
    // misshapen model output, and the runtime's errors.
    virtual std::string transcribe(std::span<float const> audio);

    // `text` without any "<|" … "|>" run that holds no "|", in one pass. Pure.
    static std::string removeTags(std::string_view text);

protected:
    virtual std::shared_ptr<lumora::coreml::MLMultiArray> runPreprocessor(std::span<float const> audio);
    // The logits and the number of their frames to decode.
    struct EncoderOutput {
        std::shared_ptr<lumora::coreml::MLMultiArray> logits;
        std::int64_t decodeLength = 0;
    };
    virtual EncoderOutput runEncoder(lumora::coreml::MLMultiArray const& features);
    virtual std::string decode(EncoderOutput const& output);

private:
    SenseVoiceModels const models_;
    std::int32_t const language_;
    std::int32_t const textNorm_;
    std::mutex mutex_; // guards: one transcription at a time on the models
};

} // namespace velquor
