#pragma once

#include <array>
#include <string_view>

namespace velquor {

// Fixed numbers of the recogniser's audio front end, shared by recognisers, chunkers and converters.
struct ASRConstants {
    static constexpr int sampleRate = 16000; // samples per second
    static constexpr double maxDurationSeconds = 15.0;
    static constexpr int maxModelSamples = 240000; // 15 s at 16 kHz
    static constexpr double minimumAudioDurationSeconds = 0.3;
    static constexpr int melHopSize = 160; // samples between mel frames, 10 ms
    static constexpr int encoderSubsampling = 8; // mel frames per encoder frame
    static constexpr int encoderHiddenSize = 1024;
    static constexpr int decoderHiddenSize = 640;
    static constexpr int samplesPerEncoderFrame = melHopSize * encoderSubsampling;
    static constexpr double secondsPerEncoderFrame = 0.08;
    static constexpr double highWERThreshold = 0.15;
    // U+2581, the mark of a word start in SentencePiece tokens, as UTF-8.
    static constexpr std::string_view sentencePieceWordBoundary = "\xE2\x96\x81";
    static constexpr int standardOverlapFrames = 25;
    static constexpr float minConfidence = 0.1F;
    static constexpr float maxConfidence = 1.0F;
    static constexpr std::array<int, 3> punctuationTokens { 7883, 7952, 7948 };

    // Encoder frames covering `sampleCount` samples, rounded up.
    static int calculateEncoderFrames(int sampleCount);
    // 0.3 s of samples at `sampleRate`, truncated toward zero.
    static int minimumRequiredSamples(int sampleRate);
};

} // namespace velquor
