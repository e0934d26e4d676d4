#pragma once

#include "meetings/Meeting.hpp"
#include "meetings/MeetingLibraryPayload.hpp"
#include "meetings/MeetingRetentionPolicy.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "runtime/Clock.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The meeting library's files: the document "meetings.json" beside the audio folder "MeetingAudio", which holds the
// kept recordings, ".transcription" (recordings made only to be transcribed) and ".staged" (audio set aside while a
// library write is under way). A value naming the store folder; copies are interchangeable. Main actor only: no
// lock, every operation synchronous. The document on disk is the point of truth: whatever it references stays, any
// other file of the audio folder goes at the next repair or purge.
//
// Every operation checks a folder before it touches it (ensureContained); file-system failures throw
// files::FileError: invalidPath for a folder that fails its check or a staged name that is not simple,
// alreadyExists for a place that is taken. Reading the document throws MeetingStoreError.
class MeetingStore {
public:
    // One audio file set aside: where it waits and where it lives.
    struct StagedAudio {
        std::filesystem::path staged;
        std::filesystem::path home;
        friend bool operator==(StagedAudio const&, StagedAudio const&) = default;
    };

    // What the retention policy keeps and what it lets go; touches no file.
    struct RetentionResult {
        std::vector<Meeting> meetings; // kept, in input order
        std::vector<UUID> droppedMeetingIDs;
        std::vector<UUID> expiredAudioMeetingIDs;
        std::vector<std::string> audioFileNamesToDelete; // in the order met
    };

    // No I/O: the folder is taken as it is.
    explicit MeetingStore(std::filesystem::path folder);
    // The user's store: creates the application's folder ("Lumora" in the data root) when missing.
    // Throws files::FileError when it cannot be created.
    static MeetingStore create(files::ApplicationSupport const& support);

    std::filesystem::path const& folder() const { return folder_; }
    std::filesystem::path fileURL() const { return folder_ / "meetings.json"; }
    std::filesystem::path audioDirectory() const { return folder_ / "MeetingAudio"; }
    std::filesystem::path transcriptionArtifactsURL() const { return audioDirectory() / ".transcription"; }
    std::filesystem::path stagedAudioDirectoryURL() const { return audioDirectory() / ".staged"; }

    // Passes when nothing is at `child`, or when it is a real folder (no symbolic link) directly inside `parent`
    // once links in both paths are resolved; otherwise throws FileError(invalidPath).
    static void ensureContained(std::filesystem::path const& child, std::filesystem::path const& parent);
    // Checks, creates (owner-only) and checks again; returns the folder.
    std::filesystem::path prepareAudioDirectory() const;
    std::filesystem::path prepareTranscriptionArtifactsDirectory() const;

    // None when there is no document. A document that cannot be read or holds zero bytes is corrupted.
    std::optional<LoadedMeetingLibrary> readLibrary() const;
    static LoadedMeetingLibrary decodeLibrary(std::string_view bytes) { return decodeMeetingLibrary(bytes); }
    // The bytes every writer writes: version 1, the meetings and the policy.
    static std::string encodeLibrary(std::vector<Meeting> const& meetings, MeetingRetentionPolicy const& policy);

    // The library write, from the current date on: repairs ".staged", applies the policy at `now`, encodes, stages
    // the audio the policy lets go, replaces the document atomically (0600, synced), then discards the staged audio,
    // or puts it back when the replacement failed. The caller has read the document and applied its change.
    void writeLibrary(std::vector<Meeting> meetings, MeetingRetentionPolicy const& policy, Date now) const;

    // Moves the existing files of these simple names from the audio folder into ".staged"; on a failure puts back
    // what it moved and throws.
    std::vector<StagedAudio> stageAudioFiles(std::vector<std::string> const& names) const;
    // Back home (a taken home is an error); ".staged" goes when empty.
    void restoreStagedAudio(std::vector<StagedAudio> const& staged) const;
    void discardStagedAudio(std::vector<StagedAudio> const& staged) const;
    // Resolves ".staged" against the document: files it references go back, the others are deleted.
    void recoverStagedAudio() const;
    // Deletes the regular files of the audio folder that the document does not reference; hidden files included,
    // folders and links never. An unreadable document deletes nothing.
    void purgeOrphanAudio() const;
    void removeTranscriptionArtifacts() const;
    // What launch and capture start run before anything else: the transient recordings go, ".staged" is repaired
    // and the orphans are purged, stopping at the first failure.
    void repairAudioFolder() const;

    static RetentionResult applyRetentionPolicy(
        MeetingRetentionPolicy const& policy, std::vector<Meeting> meetings, Date now);
    static bool isTranscriptExpired(std::optional<std::int64_t> dayLimit, Meeting const& meeting, Date now);
    static bool isAudioExpired(MeetingRetentionPolicy const& policy, Meeting const& meeting, Date now);

    void deleteAudioFiles(std::vector<std::string> const& names) const;
    // Deletes the meeting's kept file and records the deletion by the user at `date`; a failed deletion throws and
    // leaves the meeting unchanged.
    void deleteAudio(Meeting& meeting, Date date) const;
    // Kept audio whose file has vanished becomes missing at `date`. Throws nothing.
    std::vector<Meeting> markMissingAudio(std::vector<Meeting> meetings, Date date) const;

    // Deletes the library file and the audio folder when they exist, then the transcription folder. Throws the
    // first std::filesystem::filesystem_error or files::FileError; what was deleted before it stays deleted.
    void removeAllData() const;

    friend bool operator==(MeetingStore const&, MeetingStore const&) = default;

private:
    std::vector<std::string> referencedAudioNames() const;

    std::filesystem::path folder_;
};

} // namespace lumora
