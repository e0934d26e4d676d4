#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velquor {

// The RMS gate that skips runs of quiet chunks before any model runs. Off (threshold 0) unless a process setting
// asks for it.
class NemotronMultilingualVoiceGate {
public:
    struct Settings {
        float threshold = 0; // off when not above 0
        std::int64_t hangoverChunks = 2;
        friend bool operator==(Settings const&, Settings const&) = default;
    };

    // "VELQUOR_VAD_RMS_THRESHOLD": the whole value a decimal number (an optional "+", no leading space, no
    // hexadecimal form), used only within (0, 1); else 0.
    static float parseThreshold(std::optional<std::string> const& value);
    // "VELQUOR_VAD_HANGOVER_CHUNKS": a decimal integer with an optional sign, used when above 0; else 2.
    static std::int64_t parseHangover(std::optional<std::string> const& value);
    // Both, read from the environment once per process.
    static Settings processSettings();
    // Test seam: settings in place of the process's (none reads the environment again at the next call).
    static void setProcessSettingsForTesting(std::optional<Settings> settings);

    // A chunk is quiet when empty or its RMS is below the threshold (equal or NaN is loud).
    static bool isQuiet(std::span<float const> samples, float threshold);

    explicit NemotronMultilingualVoiceGate(Settings settings)
        : settings_(settings)
    {
    }

    // Whether to skip the chunk: the Nth quiet chunk of a run and every one after it.
    bool skips(std::span<float const> samples);
    std::int64_t consecutiveLowChunks() const noexcept { return consecutiveLow_; }
    Settings const& settings() const noexcept { return settings_; }

private:
    Settings settings_;
    std::int64_t consecutiveLow_ = 0;
};

} // namespace velquor
