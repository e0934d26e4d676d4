#pragma once

#include "meetings/MeetingAudioRetention.hpp"
#include "meetings/RecordingConsent.hpp"
#include "platform/json/JsonEnum.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The stored form of one recorded meeting and its parts, as the meeting library file holds them. Plain values: an
// edit makes a changed copy. In JSON each field is under its own name, optional ones left out when empty and read
// as empty when absent or null; every other key is required. The library's writer encodes them.

// What a meeting recorded.
enum class MeetingSource { microphone, systemAudio, microphoneAndSystemAudio, importedRecording };
LUMORA_RAW_VALUE_ENUM(MeetingSource,
    { { MeetingSource::microphone, "microphone" }, { MeetingSource::systemAudio, "systemAudio" },
        { MeetingSource::microphoneAndSystemAudio, "microphoneAndSystemAudio" },
        { MeetingSource::importedRecording, "importedRecording" } })

// The display text of a source, used in error texts, the recording indicator and search.
std::string label(MeetingSource source);

// A participant.
struct Speaker {
    UUID id;
    std::string label; // the name transcription gave
    std::optional<std::string> displayName; // the name the user gave
    bool isLocalUser = false; // the microphone's speaker

    // The display name as stored when it holds more than white space, else the label.
    std::string effectiveName() const;

    friend bool operator==(Speaker const&, Speaker const&) = default;
};

struct TranscriptSegment {
    UUID id;
    std::optional<UUID> speakerID; // may name no participant
    double startSeconds = 0;
    double endSeconds = 0;
    std::string text;
    std::optional<double> confidence;

    friend bool operator==(TranscriptSegment const&, TranscriptSegment const&) = default;
};

struct Decision {
    UUID id;
    std::string text;
    std::optional<UUID> decidedBySpeakerID;
    std::optional<double> atSeconds;
    std::vector<UUID> sourceSegmentIDs;

    friend bool operator==(Decision const&, Decision const&) = default;
};

struct ActionItem {
    UUID id;
    std::string text;
    std::optional<UUID> assigneeSpeakerID;
    std::optional<Date> dueDate;
    bool isDone = false;
    std::vector<UUID> sourceSegmentIDs;

    friend bool operator==(ActionItem const&, ActionItem const&) = default;
};

struct Summary {
    enum class Origin { local, cloud, manual };

    Origin origin = Origin::local;
    Date generatedAt;
    std::string overview;
    std::vector<std::string> keyPoints;

    friend bool operator==(Summary const&, Summary const&) = default;
};
LUMORA_RAW_VALUE_ENUM(Summary::Origin,
    { { Summary::Origin::local, "local" }, { Summary::Origin::cloud, "cloud" }, { Summary::Origin::manual, "manual" } })

struct Meeting {
    UUID id;
    std::string title;
    Date startedAt;
    std::optional<Date> endedAt; // none: in progress
    MeetingSource source = MeetingSource::microphone;
    std::vector<Speaker> participants;
    std::optional<std::string> language;
    RecordingConsent consent;
    MeetingAudioRetention audio;
    std::vector<TranscriptSegment> segments;
    std::vector<ActionItem> actionItems;
    std::vector<Decision> decisions;
    std::optional<Summary> summary;
    Date createdAt;
    Date updatedAt;

    // The first participant with that id; none for no id or no match.
    Speaker const* speaker(std::optional<UUID> const& id) const;
    bool isInProgress() const { return !endedAt; }
    // A copy in which every participant with `speakerID` shows `name` trimmed (none, or only white space, clears
    // it) and updatedAt is `at`; the meeting unchanged, updatedAt too, when no participant has that id.
    Meeting renamingSpeaker(UUID const& speakerID, std::optional<std::string> const& name, Date at) const;
    // One line per segment, "name : text" when the segment's speaker is a participant, else the text alone.
    std::string transcriptText() const;
    // The privacy warnings shown with the meeting, in their fixed order.
    std::vector<std::string> warnings() const;

    friend bool operator==(Meeting const&, Meeting const&) = default;
};

void from_json(nlohmann::json const& json, Speaker& speaker);
void from_json(nlohmann::json const& json, TranscriptSegment& segment);
void from_json(nlohmann::json const& json, Decision& decision);
void from_json(nlohmann::json const& json, ActionItem& item);
void from_json(nlohmann::json const& json, Summary& summary);
void from_json(nlohmann::json const& json, Meeting& meeting);

} // namespace lumora
