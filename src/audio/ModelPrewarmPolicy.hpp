#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace lumora {

// When the on-device engines are warmed up, so that the first dictation does not wait for model loading.
struct ModelPrewarmPolicy {
    enum class PrewarmTrigger { modelInstalled, systemDidWake, dictationEnded, appLaunched };

    static constexpr std::array<PrewarmTrigger, 4> allTriggers { PrewarmTrigger::modelInstalled,
        PrewarmTrigger::systemDidWake, PrewarmTrigger::dictationEnded, PrewarmTrigger::appLaunched };
    static constexpr std::chrono::seconds minimumInterval { 300 };

    // The case name, as written into the log after "prewarm:".
    static std::string_view name(PrewarmTrigger trigger);

    // Whether a trigger warms the engines now. `lastPrewarm` and `now` are monotonic uptimes; no previous prewarm
    // counts as old enough. The caller stamps the time only when this answers true.
    static bool shouldPrewarm(bool isRecording, bool hasInstalledLocalEngine,
        std::optional<std::chrono::nanoseconds> lastPrewarm, std::chrono::nanoseconds now);
};

} // namespace lumora
