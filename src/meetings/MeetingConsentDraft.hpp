#pragma once

#include "meetings/RecordingConsent.hpp"

#include <cstdint>
#include <optional>

namespace lumora {

// The consent details the capture sheet gathers; the recorder checks them and turns them into a RecordingConsent.
struct MeetingConsentDraft {
    std::optional<RecordingConsent::Basis> basis; // none: none chosen
    std::int64_t informedParticipantCount = 0;

    friend bool operator==(MeetingConsentDraft const&, MeetingConsentDraft const&) = default;
};

} // namespace lumora
