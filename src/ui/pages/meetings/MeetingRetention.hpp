#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "meetings/MeetingRetentionPolicy.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class MeetingsLibrary;

// The meeting retention group over a policy it is given: the transcript days, whether audio is kept and, only then,
// the audio days. Holds nothing: every change goes out through `onChange` as a whole new policy, and what it shows
// next is whatever policy its owner passes. Main actor.
struct MeetingRetentionPanel {
    using Days = std::optional<std::int64_t>;

    static constexpr std::array<Days, 6> transcriptRetentionChoices { std::nullopt, 365, 90, 30, 7, 0 };
    static constexpr std::array<Days, 5> audioRetentionChoices { std::nullopt, 30, 7, 1, 0 };

    MeetingRetentionPolicy policy;
    std::function<void(MeetingRetentionPolicy)> onChange;

    // A day count as the panel writes it: none stays none, a negative count becomes 0.
    static Days clamped(Days days);
    // `policy` with one field replaced, both day counts clamped.
    static MeetingRetentionPolicy withTranscriptDays(MeetingRetentionPolicy policy, Days days);
    static MeetingRetentionPolicy withKeepAudio(MeetingRetentionPolicy policy, bool keep);
    static MeetingRetentionPolicy withAudioDays(MeetingRetentionPolicy policy, Days days);

    ui::View body() const;
};

// The retention panel over the meeting library's policy, each change saved to the library file; disabled as a
// whole when asked (a meeting capture is under way). The library must outlive the view. Main actor.
struct MeetingRetentionSection {
    MeetingsLibrary* library = nullptr;
    bool disabled = false;

    ui::View body() const;
    friend bool operator==(MeetingRetentionSection const&, MeetingRetentionSection const&) = default;
};

} // namespace lumora
