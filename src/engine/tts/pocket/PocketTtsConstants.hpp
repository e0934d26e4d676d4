#pragma once

#include <string_view>

namespace velquor::PocketTtsConstants {

inline constexpr int audioSampleRate = 24000;
// One generated frame decodes to 80 ms of audio.
inline constexpr int samplesPerFrame = 1920;
inline constexpr int latentDim = 32;
inline constexpr int transformerDim = 1024;
inline constexpr int embeddingDim = 1024;
inline constexpr int vocabSize = 4001;
// The flow decoder is fused: one call per frame, never a loop over these steps.
inline constexpr int numLsdSteps = 8;
inline constexpr int condPrefillMaxTokens = 256;
inline constexpr float temperature = 0.7F;
// A step whose end-of-speech logit is greater marks the end of speech.
inline constexpr float eosThreshold = -4.0F;
inline constexpr int shortTextPadFrames = 3;
inline constexpr int longTextExtraFrames = 1;
inline constexpr int extraFramesAfterDetection = 2;
inline constexpr int shortTextWordThreshold = 5;
inline constexpr int maxTokensPerChunk = 50;
inline constexpr int kvCacheMaxLen = 512;
inline constexpr std::string_view defaultVoice = "alba";
// Ten seconds of voice prompt.
inline constexpr int voicePromptLength = 125;
inline constexpr std::string_view defaultModelsSubdirectory = "Models";

} // namespace velquor::PocketTtsConstants
