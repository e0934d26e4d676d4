/*
 * Takes one meeting capture through consent, start, stop and persistence, with failure accepted at
 * any point. Each step checks that the variant holds the state it needs, builds the next state
 * from the data of the current one and assigns it last, so a refusal leaves the machine as it was.
 * The identifier, plan, policy and consent travel along from recordConsent to persist, which turns
 * them into the meeting. A persisted or failed machine must be reset before it accepts a new
 * consent.
 */
#include "meetings/MeetingCaptureMachine.hpp"

#include <array>

#include "meetings/detail/MeetingCatalog.hpp"

namespace lumora {
namespace {

// Indexed by the variant's position and by StateKind's value, so the three orders must change
// together. The transitions below also pass bare positions: 0 for consentRecorded, 1 capturing, 2
// stopping, 3 persisted, 5 idle.
constexpr std::array<char const*, 6> stateLabelKeys { "meetings.captureState.consentRecorded",
    "meetings.captureState.capturing", "meetings.captureState.stopping", "meetings.captureState.persisted",
    "meetings.captureState.failed", "meetings.captureState.idle" };

std::string stateLabelAt(std::size_t index) { return detail::meetingCatalogText(stateLabelKeys.at(index)); }

// Rounds down, so 10:00:05.9 becomes 10:00:05 and the result is never later than the date given.
Date wholeSecond(Date date) { return std::chrono::floor<std::chrono::seconds>(date); }

} // namespace

bool MeetingCaptureMachine::isUnderWay() const
{
    auto const kind = stateKind();
    return kind == StateKind::consentRecorded || kind == StateKind::capturing || kind == StateKind::stopping;
}

std::string MeetingCaptureMachine::stateLabel() const { return stateLabelAt(state.index()); }

std::string MeetingCaptureMachine::label(StateKind kind) { return stateLabelAt(static_cast<std::size_t>(kind)); }

// Idle and failed give none. A failed state keeps only its fallout, so a caller that needs the
// identifier must read it before calling fail.
std::optional<UUID> MeetingCaptureMachine::meetingID() const
{
    if (auto const* consent = std::get_if<ConsentRecorded>(&state)) {
        return consent->consented.id;
    }
    if (auto const* capturing = std::get_if<Capturing>(&state)) {
        return capturing->active.id;
    }
    if (auto const* stopping = std::get_if<Stopping>(&state)) {
        return stopping->active.id;
    }
    if (auto const* persisted = std::get_if<Persisted>(&state)) {
        return persisted->meeting.id;
    }
    return std::nullopt;
}

std::optional<MeetingCapturePlan> MeetingCaptureMachine::plan() const
{
    if (auto const* consent = std::get_if<ConsentRecorded>(&state)) {
        return consent->consented.plan;
    }
    if (auto const* capturing = std::get_if<Capturing>(&state)) {
        return capturing->active.plan;
    }
    if (auto const* stopping = std::get_if<Stopping>(&state)) {
        return stopping->active.plan;
    }
    return std::nullopt;
}

std::optional<std::string> MeetingCaptureMachine::audioFileName() const
{
    if (auto const* capturing = std::get_if<Capturing>(&state)) {
        return capturing->active.audioFileName;
    }
    if (auto const* stopping = std::get_if<Stopping>(&state)) {
        return stopping->active.audioFileName;
    }
    // Once persisted, the name comes from the retention the meeting carries, not from the name
    // planned at the start, so it follows what persist decided about the file.
    if (auto const* persisted = std::get_if<Persisted>(&state)) {
        if (auto const* file = persisted->meeting.audio.retainedFile()) {
            return file->fileName;
        }
    }
    return std::nullopt;
}

void MeetingCaptureMachine::recordConsent(Consented consented)
{
    if (stateKind() != StateKind::idle) {
        throw MeetingCaptureError::invalidTransition(stateLabel(), stateLabelAt(0));
    }
    state = ConsentRecorded { std::move(consented) };
}

void MeetingCaptureMachine::start(Date at, bool indicatorVisible, std::optional<std::string> const& audioFileName)
{
    auto const* consent = std::get_if<ConsentRecorded>(&state);
    if (!consent) {
        throw MeetingCaptureError::invalidTransition(stateLabel(), stateLabelAt(1));
    }
    auto const& consented = consent->consented;
    if (consented.plan.source != MeetingSource::microphone && !indicatorVisible) {
        throw MeetingCaptureError::indicatorNotVisible();
    }
    auto const startedAt = wholeSecond(at);
    // The start has lost its fraction but the consent is compared as it comes: one dated
    // 10:00:05.4 is refused for a start at 10:00:05.9, which counts as 10:00:05. Equal dates pass.
    if (consented.consent.obtainedAt > startedAt) {
        throw MeetingCaptureError::consentPostdatesStart();
    }
    // A name needs a policy that keeps audio. Leaving the name out is accepted under either
    // setting, and persist then marks the audio as never retained.
    if (audioFileName && !consented.policy.keepAudio) {
        throw MeetingCaptureError::audioRetentionDisabled();
    }
    if (audioFileName && !MeetingAudioRetention::isValidFileName(*audioFileName)) {
        throw MeetingCaptureError::invalidAudioFileName(*audioFileName);
    }
    // The new state is copied out in full before the assignment destroys the one that consented
    // refers to.
    state = Capturing { Active {
        consented.id, consented.plan, consented.policy, consented.consent, startedAt, audioFileName } };
}

void MeetingCaptureMachine::stop(Date at)
{
    auto* capturing = std::get_if<Capturing>(&state);
    if (!capturing) {
        throw MeetingCaptureError::invalidTransition(stateLabel(), stateLabelAt(2));
    }
    // Rounding down puts a stop within the starting second on the start itself: 10:00:05.9 after a
    // start at 10:00:05 gives a length of zero.
    auto const endedAt = std::max(wholeSecond(at), capturing->active.startedAt);
    state = Stopping { std::move(capturing->active), endedAt };
}

// Builds the meeting and keeps a copy in the state; it writes nothing to disk. Should the caller
// then fail to store it, fail is still accepted and finds the audio name through the meeting.
Meeting MeetingCaptureMachine::persist(std::optional<std::int64_t> audioByteCount,
    std::vector<TranscriptSegment> segments, std::vector<Speaker> participants)
{
    auto const* stopping = std::get_if<Stopping>(&state);
    if (!stopping) {
        throw MeetingCaptureError::invalidTransition(stateLabel(), stateLabelAt(3));
    }
    auto const& active = stopping->active;
    MeetingAudioRetention audio;
    if (!active.audioFileName) {
        audio = MeetingAudioRetention::neverRetained();
    } else if (!audioByteCount || *audioByteCount < 1) {
        // A file was planned but has no bytes. The count includes the header, so a file with a
        // header and no samples takes the branch below instead.
        audio = MeetingAudioRetention::missing(stopping->endedAt);
    } else {
        // Expiry runs from the end of the meeting under the policy taken at consent, not the one
        // in force now. No expiry from the policy stays no expiry.
        auto expiresAt = active.policy.audioExpiry(stopping->endedAt);
        if (expiresAt) {
            expiresAt = wholeSecond(*expiresAt);
        }
        audio = MeetingAudioRetention::retained(*active.audioFileName, audioByteCount, expiresAt);
    }
    Meeting meeting;
    meeting.id = active.id;
    meeting.title = active.plan.title;
    meeting.startedAt = active.startedAt;
    meeting.endedAt = stopping->endedAt;
    meeting.source = active.plan.source;
    meeting.participants = std::move(participants);
    meeting.language = active.plan.language;
    meeting.consent = active.consent;
    meeting.audio = std::move(audio);
    meeting.segments = std::move(segments);
    meeting.createdAt = active.startedAt;
    meeting.updatedAt = stopping->endedAt;
    state = Persisted { meeting };
    return meeting;
}

MeetingCaptureFallout MeetingCaptureMachine::fail(MeetingCaptureError const& error)
{
    if (auto const* failed = std::get_if<Failed>(&state)) {
        return failed->fallout;
    }
    // The file name must be read before the state changes, because audioFileName() gives none once
    // the machine has failed.
    MeetingCaptureFallout fallout { error, audioFileName(), true };
    state = Failed { fallout };
    return fallout;
}

void MeetingCaptureMachine::reset()
{
    // A capture under way has to end through persist or fail first. Resetting an idle machine
    // changes nothing.
    if (isUnderWay()) {
        throw MeetingCaptureError::invalidTransition(stateLabel(), stateLabelAt(5));
    }
    state = Idle {};
}

} // namespace lumora
