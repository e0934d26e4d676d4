#pragma once

namespace velquor {

// The speech synthesisers of the engine.
enum class TtsBackend {
    pocketTts,
    vovoziVer, // Kokoro, its stages on the Neural Engine
    styletts2,
    supertonic3,
};

struct TtsConstants {
    TtsConstants() = delete;

    // The Kokoro English default voice; its voice pack is "af_heart.bin".
    static constexpr char const* recommendedVoice = "af_heart";
};

} // namespace velquor
