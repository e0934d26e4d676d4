#pragma once

#include <array>

namespace velquor {

// The fixed numbers the StyleTTS2 store, mel extractor, pipeline, phonemizer and manager share.
struct StyleTTS2Constants {
    StyleTTS2Constants() = delete;

    static constexpr int defaultBertTokens = 57;
    static constexpr std::array<int, 3> bucketTokenSizes { 64, 128, 256 };
    // A chunk and its leading pad id fit the largest bucket.
    static constexpr int maxPhonemeChunkChars = bucketTokenSizes.back() - 1;

    static constexpr int melNFFT = 2048;
    static constexpr int melWinLength = 1200;
    static constexpr int melHopLength = 300;
    static constexpr int melNMels = 80;
    static constexpr int melFilterSampleRate = 16000;
    static constexpr float melLogMean = -4.0F;
    static constexpr float melLogStd = 4.0F;
    static constexpr float melLogEpsilon = 1e-5F;

    static constexpr double sigmaMin = 0.0001;
    static constexpr double sigmaMax = 3.0;
    static constexpr double rhoSchedule = 9.0;
    static constexpr int diffusionSteps = 5;

    static constexpr float defaultAlpha = 0.3F;
    static constexpr float defaultBeta = 0.7F;
    static constexpr bool applyHifiganAsrShift = true;
    static constexpr int tailTrimSamples = 50;
    static constexpr int styleDim = 256;
    static constexpr int refSplit = 128;
    static constexpr int sampleRate = 24000;
    static constexpr int hopSamples = 300;
};

} // namespace velquor
