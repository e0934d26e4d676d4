#pragma once

#include <cstdint>
#include <vector>

namespace velquor {

// The recurrent state one window hands to the next. The detector uses the first 128 values of each state and the
// first 64 of the context; shorter lists count as padded with zeros.
struct VadState {
    static constexpr std::int64_t contextLength = 64;
    static constexpr std::int64_t stateLength = 128;

    std::vector<float> hiddenState;
    std::vector<float> cellState;
    // The last 64 samples of the previous window.
    std::vector<float> context;

    // 128 zeros, 128 zeros and 64 zeros.
    static VadState initial();

    friend bool operator==(VadState const&, VadState const&) = default;
};

// The outcome of one window.
struct VadResult {
    float probability = 0;
    // probability >= the manager's defaultThreshold (never for NaN).
    bool isVoiceActive = false;
    // Seconds spent on the window, on the manager's clock.
    double processingTime = 0;
    VadState outputState;
};

} // namespace velquor
