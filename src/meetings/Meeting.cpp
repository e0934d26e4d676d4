/*
 * Reads a stored meeting and its parts from JSON, and derives from them the texts shown to a
 * person. The from_json overloads sit in the namespace of their types, where nlohmann's conversion
 * finds them by argument-dependent lookup, so a meeting's lists are read through the overload of
 * their element. Speaker ids stay unresolved while reading: transcriptText() looks each one up
 * through Meeting::speaker and then asks the speaker found for its effective name. The edits and
 * texts leave the meeting they are called on unchanged.
 */
#include "meetings/Meeting.hpp"

#include "meetings/detail/MeetingCatalog.hpp"
#include "meetings/detail/MeetingJson.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

using json::optionalField;
using json::requiredField;

} // namespace

std::string label(MeetingSource source)
{
    // Without a default label, a compiler can warn here when an enumerator is added to
    // MeetingSource.
    switch (source) {
    case MeetingSource::microphone:
        return detail::meetingCatalogText("meetings.sourceLabel.microphone");
    case MeetingSource::systemAudio:
        return detail::meetingCatalogText("meetings.source.systemAudio");
    case MeetingSource::microphoneAndSystemAudio:
        return detail::meetingCatalogText("meetings.sourceLabel.microphoneAndSystemAudio");
    case MeetingSource::importedRecording:
        return detail::meetingCatalogText("meetings.source.importedRecording");
    }
    // Reached only by a value outside the enumeration, such as a cast integer, which gets an empty
    // text.
    return {};
}

std::string Speaker::effectiveName() const
{
    // The trimmed copy serves only the test. A stored " Ana " comes back with its spaces, while "
    // " gives way to the label.
    if (displayName && !text::trimmingWhitespaceAndNewlines(*displayName).empty()) {
        return *displayName;
    }
    return label;
}

// The pointer leads into participants: it is good only while this meeting lives and that vector is
// not altered. Do not keep one taken from a temporary meeting.
Speaker const* Meeting::speaker(std::optional<UUID> const& id) const
{
    if (!id) {
        return nullptr;
    }
    for (auto const& participant : participants) {
        if (participant.id == *id) {
            return &participant;
        }
    }
    // An id without a participant is an ordinary case, which transcriptText() shows as a line
    // without a name.
    return nullptr;
}

Meeting Meeting::renamingSpeaker(UUID const& speakerID, std::optional<std::string> const& name, Date at) const
{
    // Comes before the copy, so that an unknown id cannot pass for an edit by moving updatedAt.
    if (!speaker(speakerID)) {
        return *this;
    }
    // No name and a blank name both become the empty string here, so one test below covers both: "
    // Ana " is stored as "Ana", and "  " as none, which brings the label back.
    auto trimmed = name ? text::trimmingWhitespaceAndNewlines(*name) : std::string();
    auto const shown = trimmed.empty() ? std::nullopt : std::optional(std::move(trimmed));
    Meeting renamed = *this;
    // Does not stop at the first match: participants that share the id all get the name, so the
    // one speaker() finds never differs from the others.
    for (auto& participant : renamed.participants) {
        if (participant.id == speakerID) {
            participant.displayName = shown;
        }
    }
    renamed.updatedAt = at;
    return renamed;
}

std::string Meeting::transcriptText() const
{
    std::string text;
    for (auto const& segment : segments) {
        // Compares addresses, not contents, so two equal segments are still parted. The line break
        // goes before every segment but the first, which leaves none at the end: "Hi" by Ana, then
        // "Yes" by nobody known, gives "Ana : Hi", a break and "Yes". front() is reached only
        // inside the loop, where the list is not empty.
        if (&segment != &segments.front()) {
            text += '\n';
        }
        if (auto const* who = speaker(segment.speakerID)) {
            text += who->effectiveName() + " : ";
        }
        text += segment.text;
    }
    return text;
}

std::vector<std::string> Meeting::warnings() const
{
    std::vector<std::string> found;
    // A recording of the microphone alone needs no indicator for this check; the other sources do.
    if (source != MeetingSource::microphone && !consent.persistentIndicatorShown) {
        found.push_back(detail::meetingCatalogText("meetings.warning.indicatorNotShown"));
    }
    // Strictly later: consent obtained at the very instant of the start gives no warning.
    if (consent.obtainedAt > startedAt) {
        found.push_back(detail::meetingCatalogText("meetings.warning.consentAfterRecordingStart"));
    }
    // Only a file found missing warns. One deleted by the policy or by the user does not.
    if (audio.state() == MeetingAudioRetention::State::missing) {
        found.push_back(audio.detail());
    }
    if (summary && summary->origin == Summary::Origin::cloud) {
        found.push_back(detail::meetingCatalogText("meetings.warning.cloudSummary"));
    }
    return found;
}

// This reader and those below fill the target field by field, so a throw leaves the earlier fields
// already set. Discard the target after an error.
void from_json(nlohmann::json const& json, Speaker& speaker)
{
    speaker.id = requiredField<UUID>(json, "id");
    speaker.label = requiredField<std::string>(json, "label");
    speaker.displayName = optionalField<std::string>(json, "displayName");
    speaker.isLocalUser = requiredField<bool>(json, "isLocalUser");
}

void from_json(nlohmann::json const& json, TranscriptSegment& segment)
{
    segment.id = requiredField<UUID>(json, "id");
    segment.speakerID = optionalField<UUID>(json, "speakerID");
    segment.startSeconds = detail::requiredSeconds(json, "startSeconds");
    segment.endSeconds = detail::requiredSeconds(json, "endSeconds");
    segment.text = requiredField<std::string>(json, "text");
    segment.confidence = detail::optionalSeconds(json, "confidence");
}

void from_json(nlohmann::json const& json, Decision& decision)
{
    decision.id = requiredField<UUID>(json, "id");
    decision.text = requiredField<std::string>(json, "text");
    decision.decidedBySpeakerID = optionalField<UUID>(json, "decidedBySpeakerID");
    decision.atSeconds = detail::optionalSeconds(json, "atSeconds");
    // The key must be there even when no segment backs the decision: an empty list is written as
    // [], not left out.
    decision.sourceSegmentIDs = requiredField<std::vector<UUID>>(json, "sourceSegmentIDs");
}

void from_json(nlohmann::json const& json, ActionItem& item)
{
    item.id = requiredField<UUID>(json, "id");
    item.text = requiredField<std::string>(json, "text");
    item.assigneeSpeakerID = optionalField<UUID>(json, "assigneeSpeakerID");
    item.dueDate = detail::optionalMeetingDate(json, "dueDate");
    item.isDone = requiredField<bool>(json, "isDone");
    item.sourceSegmentIDs = requiredField<std::vector<UUID>>(json, "sourceSegmentIDs");
}

void from_json(nlohmann::json const& json, Summary& summary)
{
    // This value decides whether warnings() reports a cloud summary.
    summary.origin = requiredField<Summary::Origin>(json, "origin");
    summary.generatedAt = detail::requiredMeetingDate(json, "generatedAt");
    summary.overview = requiredField<std::string>(json, "overview");
    summary.keyPoints = requiredField<std::vector<std::string>>(json, "keyPoints");
}

void from_json(nlohmann::json const& json, Meeting& meeting)
{
    meeting.id = requiredField<UUID>(json, "id");
    meeting.title = requiredField<std::string>(json, "title");
    meeting.startedAt = detail::requiredMeetingDate(json, "startedAt");
    // An absent or null end is what makes isInProgress() true after reading.
    meeting.endedAt = detail::optionalMeetingDate(json, "endedAt");
    meeting.source = requiredField<MeetingSource>(json, "source");
    meeting.participants = requiredField<std::vector<Speaker>>(json, "participants");
    meeting.language = optionalField<std::string>(json, "language");
    meeting.consent = requiredField<RecordingConsent>(json, "consent");
    meeting.audio = requiredField<MeetingAudioRetention>(json, "audio");
    // Speaker ids are not checked against the participants read above, so a segment naming an
    // unknown speaker does not make the meeting unreadable.
    meeting.segments = requiredField<std::vector<TranscriptSegment>>(json, "segments");
    meeting.actionItems = requiredField<std::vector<ActionItem>>(json, "actionItems");
    meeting.decisions = requiredField<std::vector<Decision>>(json, "decisions");
    meeting.summary = optionalField<Summary>(json, "summary");
    meeting.createdAt = detail::requiredMeetingDate(json, "createdAt");
    meeting.updatedAt = detail::requiredMeetingDate(json, "updatedAt");
}

} // namespace lumora
