#include "meetings/MeetingsLibrary.hpp"

namespace lumora {

MeetingsLibrary::MeetingsLibrary(std::optional<MeetingStore> store, std::shared_ptr<MeetingRecorder> recorder,
    bool cloudTranscriptionConsent, TeamPolicy teamPolicy)
    : store_(std::move(store))
    , recorder_(std::move(recorder))
    , cloudTranscriptionConsent_(cloudTranscriptionConsent)
    , teamPolicy_(std::move(teamPolicy))
{
}

} // namespace lumora
