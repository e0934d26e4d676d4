#pragma once

#include "platform/json/JsonEnum.hpp"
#include "runtime/Clock.hpp"

#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The consent record taken before a meeting capture starts; every stored meeting carries one.
struct RecordingConsent {
    enum class Basis {
        announcedInMeeting,
        participantsNotifiedInAdvance,
        recordingIndicatorAcknowledged,
        writtenAgreementOnFile
    };

    Basis basis = Basis::announcedInMeeting;
    Date obtainedAt; // floored to the whole second by the recorder
    std::int64_t informedParticipantCount = 0;
    bool persistentIndicatorShown = false;

    friend bool operator==(RecordingConsent const&, RecordingConsent const&) = default;
};

LUMORA_RAW_VALUE_ENUM(RecordingConsent::Basis,
    { { RecordingConsent::Basis::announcedInMeeting, "announcedInMeeting" },
        { RecordingConsent::Basis::participantsNotifiedInAdvance, "participantsNotifiedInAdvance" },
        { RecordingConsent::Basis::recordingIndicatorAcknowledged, "recordingIndicatorAcknowledged" },
        { RecordingConsent::Basis::writtenAgreementOnFile, "writtenAgreementOnFile" } })

// Every key is required when read.
void from_json(nlohmann::json const& json, RecordingConsent& consent);

} // namespace lumora
