/*
 * Turns a speaker's recording into a voice prompt and moves such prompts to and from disk. A file
 * is first converted to mono floats; the sample overload then copies at most ten seconds into an
 * input of fixed size, runs the encoder and keeps the frames that cover real audio. Saving and
 * loading share one layout without a header, so the frame count of a loaded voice is worked out
 * from its byte count alone.
 */
#include "engine/tts/pocket/PocketTtsVoiceCloner.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "platform/coreml/MLFeatureProvider.hpp"
#include "platform/coreml/MLFeatureValue.hpp"
#include "platform/files/Files.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>

#include <fmt/format.h>

namespace velquor {

using lumora::coreml::MLDictionaryFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

namespace {

// The divisor that gives loadVoice its frame count. cloneVoice doesn't use it: there the width
// comes from the shape of the encoder's output.
constexpr std::int64_t voiceFrameWidth = 1024;

AppLogger const& clonerLogger()
{
    static AppLogger const shared("PocketTtsVoiceCloner");
    return shared;
}

// Runs before shape or strides are indexed at 1 and 2, which would read past their end on an
// output of lower rank.
void checkConditioningRank(MLMultiArray const& output)
{
    if (output.shape().size() < 3) {
        throw PocketTTSError::processingFailed(
            fmt::format("Mimi encoder conditioning output has {} dimensions, expected 3 ([1, frames, width])",
                output.shape().size()));
    }
}

} // namespace

std::vector<float> PocketTtsVoiceCloner::loadAudioSamples(std::filesystem::path const& file)
{
    lumora::audio::AudioFormat const target { sampleRate, 1, lumora::audio::SampleType::float32, false };
    if (!target.isUsable()) {
        throw PocketTTSError::processingFailed("Failed to create target audio format");
    }
    std::vector<float> samples;
    // A standard exception from the converter leaves as processingFailed with its text kept, so
    // callers meet one kind of error for an unreadable file.
    try {
        AudioConverter const converter(target, false);
        samples = converter.resampleAudioFile(file);
        if (samples.empty()) {
            throw PocketTTSError::processingFailed("Audio file contains no samples");
        }
    } catch (std::exception const& error) {
        throw PocketTTSError::processingFailed(std::string("Failed to load audio file: ") + error.what());
    }
    return samples;
}

PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(
    std::filesystem::path const& file, lumora::coreml::MLModel const& encoder)
{
    return cloneVoice(loadAudioSamples(file), encoder);
}

PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(
    std::span<float const> samples, lumora::coreml::MLModel const& encoder)
{
    // Measured on the whole input, before the cut to ten seconds: 12000 samples are 0.5 s and are
    // refused, while 24000 are exactly 1.0 s and pass.
    double const duration = static_cast<double>(samples.size()) / sampleRate;
    if (duration < minDurationSeconds) {
        throw PocketTTSError::processingFailed(
            fmt::format("Audio too short for voice cloning: {:.1f}s (minimum 1.0s of speech is required)", duration));
    }
    // The count of real samples that reach the encoder. It bounds the copy below to the size of
    // the input array and later decides how many output frames are kept.
    auto const n = std::min<std::size_t>(samples.size(), encoderInputSamples);
    clonerLogger().info(
        fmt::format("Encoding {} samples ({:.1f}s) padded/truncated to {}", n, duration, encoderInputSamples));
    auto audio = MLMultiArray::make({ 1, 1, encoderInputSamples }, MLMultiArrayDataType::float32);
    std::memcpy(audio->dataPointer(), samples.data(), n * sizeof(float));
    MLDictionaryFeatureProvider const input({ { "audio", MLFeatureValue::make(audio) } });
    auto const outputs = encoder.prediction(input);
    auto const value = outputs->featureValue("conditioning");
    // A missing output and a null array both end as null here, so the single check below covers
    // them.
    auto const conditioning = value ? value->multiArrayValue() : nullptr;
    if (!conditioning) {
        throw PocketTTSError::processingFailed("Failed to get conditioning output from encoder");
    }
    checkConditioningRank(*conditioning);
    auto const& shape = conditioning->shape();
    auto const produced = shape[1];
    auto const width = shape[2];
    // Rounds up, so a partly filled last frame is kept: 24000 samples give (24000 + 1919) / 1920 =
    // 13 frames, and a full 240000 give 125. The limit to the produced count keeps
    // extractConditioning inside the output.
    auto const kept = std::min<std::int64_t>((static_cast<std::int64_t>(n) + frameSize - 1) / frameSize, produced);
    clonerLogger().info(fmt::format("Encoded {} frames, using {}", produced, kept));
    auto prompt = extractConditioning(*conditioning, kept, width);
    if (static_cast<std::int64_t>(prompt.size()) != kept * width) {
        throw PocketTTSError::processingFailed(
            fmt::format("Conditioning extraction mismatch: got {}, expected {}", prompt.size(), kept * width));
    }
    return { std::move(prompt), kept, std::nullopt };
}

// The caller keeps `frames` within shape[1] and `width` within shape[2]; cloneVoice does so by
// taking both from the output's own shape.
std::vector<float> PocketTtsVoiceCloner::extractConditioning(
    MLMultiArray const& output, std::int64_t frames, std::int64_t width)
{
    checkConditioningRank(output);
    std::vector<float> values(static_cast<std::size_t>(frames * width));
    auto const& strides = output.strides();
    // One block copy is right only when the rows lie back to back. With a width of 1024 and a row
    // stride of 1088, it would pick up 64 padding values after each row. The batch stride doesn't
    // matter, as only batch 0 is read.
    if (output.dataType() == MLMultiArrayDataType::float32 && strides[2] == 1 && strides[1] == width) {
        std::memcpy(values.data(), output.dataPointer(), values.size() * sizeof(float));
        return values;
    }
    // Any other element type or layout, value by value through the array's own conversion.
    for (std::int64_t f = 0; f < frames; ++f) {
        for (std::int64_t k = 0; k < width; ++k) {
            std::array<std::int64_t, 3> const at { 0, f, k };
            values[static_cast<std::size_t>(f * width + k)] = static_cast<float>(output.value(at));
        }
    }
    return values;
}

void PocketTtsVoiceCloner::saveVoice(PocketTtsVoiceData const& voice, std::filesystem::path const& file)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(voice.audioPrompt.size() * 4);
    for (float value : voice.audioPrompt) {
        auto const bits = std::bit_cast<std::uint32_t>(value);
        // Lowest byte first by shifting, so the file is the same whatever the machine's byte
        // order: 1.0F has the bits 0x3F800000 and is written as 00 00 80 3F.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    lumora::files::atomicWrite(file, bytes, lumora::files::FileProtection::none);
    clonerLogger().info(fmt::format("Saved voice to {} ({} KB)", file.filename().string(), bytes.size() / 1024));
}

PocketTtsVoiceData PocketTtsVoiceCloner::loadVoice(std::filesystem::path const& file)
{
    auto const bytes = lumora::files::readFile(file);
    auto const size = static_cast<std::int64_t>(bytes.size());
    auto const count = size / 4;
    // The test for fewer than 4 bytes is needed because a count of 0 would pass the remainder
    // test. 4096 bytes make one frame, while 4100 bytes make 1025 values and are refused.
    if (size < 4 || count % voiceFrameWidth != 0) {
        throw PocketTTSError::processingFailed(fmt::format(
            "Invalid voice file size: {} bytes (not divisible by embedding dim {})", size, voiceFrameWidth));
    }
    auto const frames = count / voiceFrameWidth;
    // Checked before the values are allocated and decoded.
    if (frames > maxVoiceFrames) {
        throw PocketTTSError::processingFailed(
            fmt::format("Voice file too large: {} frames (max {})", frames, maxVoiceFrames));
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        // Mirrors saveVoice by taking the highest byte first: 00 00 80 3F builds up 0x3F, 0x3F80,
        // 0x3F8000 and then 0x3F800000, which is 1.0F again.
        for (int b = 3; b >= 0; --b) {
            bits = bits << 8 | bytes[i * 4 + static_cast<std::size_t>(b)];
        }
        values[i] = std::bit_cast<float>(bits);
    }
    clonerLogger().info(
        fmt::format("Loaded voice from {}: {} frames ({} KB)", file.filename().string(), frames, size / 1024));
    return { std::move(values), frames, std::nullopt };
}

} // namespace velquor
