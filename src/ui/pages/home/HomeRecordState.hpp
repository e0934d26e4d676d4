#pragma once

#include <optional>
#include <string>

#include "app/DictationBlocker.hpp"
#include "app/DictationStatus.hpp"

namespace lumora {

// The state of a record control (the home page's button and disc, the onboarding try-out): it blocks only for a
// pending command preview, the microphone or no usable engine; a missing Accessibility or a failed dictation leaves
// it ready.
struct HomeRecordState {
    enum class Kind { ready, recording, finalizing, blocked };

    Kind kind = Kind::ready;
    std::string reasonKey; // blocked only: the catalog key of the reason

    HomeRecordState(bool isRecording, DictationStatus const& status, std::optional<DictationBlocker> const& blocker);

    // Ready or recording: a press starts or stops a dictation.
    bool enabled() const { return kind == Kind::ready || kind == Kind::recording; }
    // The control's title key: stop while recording, finalizing, else start.
    std::string titleKey() const;
    // Why the control is disabled; none when it is enabled.
    std::optional<std::string> caption() const;
    // The title, followed by the caption when there is one.
    std::string accessibilityLabel() const;

    friend bool operator==(HomeRecordState const&, HomeRecordState const&) = default;
};

} // namespace lumora
