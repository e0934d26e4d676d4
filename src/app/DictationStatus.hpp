/*
 * Holds either a phase or a failure in one variant, so a message exists just while the status is
 * failed and cannot linger beside a phase. A default status is idle.
 */
#pragma once

#include <string>
#include <variant>

namespace lumora {

// Phase of the current dictation; `failed` carries its message.
struct DictationStatus {
    struct Failed {
        std::string message;
        friend bool operator==(Failed const&, Failed const&) = default;
    };
    enum class Phase { idle, recording, finalizing, cancelled };

    std::variant<Phase, Failed> value = Phase::idle;

    static DictationStatus failed(std::string message) { return { Failed { std::move(message) } }; }
    static DictationStatus phase(Phase phase) { return { phase }; }

    friend bool operator==(DictationStatus const&, DictationStatus const&) = default;
};

} // namespace lumora
