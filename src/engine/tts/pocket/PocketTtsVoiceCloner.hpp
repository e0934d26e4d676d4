#pragma once

#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "platform/coreml/MLModel.hpp"
#include "platform/coreml/MLMultiArray.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace velquor {

// A speaker's short recording made into a PocketTTS voice through the Mimi encoder, and such a voice kept in a file of
// raw little-endian float32 frames of 1024 values, with no header. Stateless: any thread, also at once. Failures are
// PocketTTSError::processingFailed unless said otherwise.
class PocketTtsVoiceCloner {
public:
    PocketTtsVoiceCloner() = delete;

    static constexpr int sampleRate = 24000;
    static constexpr int frameSize = 1920;
    static constexpr int encoderInputSamples = 240000;
    static constexpr int maxVoiceFrames = 125;
    static constexpr double minDurationSeconds = 1.0;
    static constexpr double maxDurationSeconds = 10.0;

    // Reads the file (any format and rate the converter takes) and clones from its samples.
    static PocketTtsVoiceData cloneVoice(std::filesystem::path const& file, lumora::coreml::MLModel const& encoder);
    // Mono float samples at 24 kHz, at least one second; only the first ten seconds reach the encoder. The encoder's
    // own errors pass through.
    static PocketTtsVoiceData cloneVoice(std::span<float const> samples, lumora::coreml::MLModel const& encoder);

    // Replaces the file as a whole: a failed save leaves the earlier file as it was. Throws the file layer's error.
    static void saveVoice(PocketTtsVoiceData const& voice, std::filesystem::path const& file);
    // One frame per 4096 bytes (1 to 3 trailing bytes ignored), 1 to 125 frames. A read error passes through.
    static PocketTtsVoiceData loadVoice(std::filesystem::path const& file);

    static std::vector<float> loadAudioSamples(std::filesystem::path const& file);
    // The first `frames` × `width` values of batch 0 of a [1, H, W] output, frame-major, whatever its element type
    // and strides.
    static std::vector<float> extractConditioning(
        lumora::coreml::MLMultiArray const& output, std::int64_t frames, std::int64_t width);
};

} // namespace velquor
