#pragma once

#include "meetings/MeetingStore.hpp"
#include "platform/ui/Observable.hpp"
#include "teams/TeamPolicy.hpp"

#include <memory>
#include <optional>

namespace lumora {

class MeetingRecorder;

// The model behind the meetings pages, built once by the application model over its meeting store and recorder
// (either may be absent), with the cloud consent and team policy of that moment. Main actor only. Its meeting list,
// search and sharing come with the meeting library.
class MeetingsLibrary final : public ui::Observable {
public:
    MeetingsLibrary(std::optional<MeetingStore> store, std::shared_ptr<MeetingRecorder> recorder,
        bool cloudTranscriptionConsent, TeamPolicy teamPolicy);

    std::optional<MeetingStore> const& store() const { return store_; }
    std::shared_ptr<MeetingRecorder> const& recorder() const { return recorder_; }
    bool cloudTranscriptionConsent() const { return cloudTranscriptionConsent_; }
    TeamPolicy const& teamPolicy() const { return teamPolicy_; }

private:
    std::optional<MeetingStore> store_;
    std::shared_ptr<MeetingRecorder> recorder_;
    bool cloudTranscriptionConsent_;
    TeamPolicy teamPolicy_;
};

} // namespace lumora
