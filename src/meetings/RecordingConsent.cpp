/*
 * Fills a consent record straight from JSON, field by field in the order written, so a read that
 * throws partway leaves the earlier fields already changed.
 */
#include "meetings/RecordingConsent.hpp"

#include "meetings/detail/MeetingJson.hpp"

namespace lumora {

void from_json(nlohmann::json const& json, RecordingConsent& consent)
{
    consent.basis = json::requiredField<RecordingConsent::Basis>(json, "basis");
    consent.obtainedAt = detail::requiredMeetingDate(json, "obtainedAt");
    consent.informedParticipantCount = json::requiredField<std::int64_t>(json, "informedParticipantCount");
    consent.persistentIndicatorShown = json::requiredField<bool>(json, "persistentIndicatorShown");
}

} // namespace lumora
