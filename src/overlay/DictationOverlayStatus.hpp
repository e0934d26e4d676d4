#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumora {

enum class DictationOverlayPhase { listening, weakSignal, finalizing, failed };

std::string_view rawValue(DictationOverlayPhase phase);

// What the overlay draws for a phase: its two lines, activity sign and timer switch.
struct DictationOverlayStatus {
    enum class Indicator { liveLevel, indeterminate, alert };

    std::string title;
    std::string detail;
    Indicator indicator = Indicator::liveLevel;
    bool showsTimer = false;
    bool isAlert = false;

    // Turns a catalog key into its text.
    using TextLookup = std::function<std::string(std::string_view key)>;

    // The message is trimmed of white space and line breaks; an empty one falls back to the phase's hint.
    static DictationOverlayStatus make(
        DictationOverlayPhase phase, std::string_view shortcut, std::string_view message, std::string_view language);
    static DictationOverlayStatus make(
        DictationOverlayPhase phase, std::string_view shortcut, std::string_view message, TextLookup const& text);

    friend bool operator==(DictationOverlayStatus const&, DictationOverlayStatus const&) = default;
};

} // namespace lumora
