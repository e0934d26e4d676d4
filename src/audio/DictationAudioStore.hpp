#pragma once

#include "audio/DictationAudioRetention.hpp"
#include "audio/MeetingAudioFileWriter.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace lumora {

// Keeps dictation audio on disk under the user's retention: one pending WAV file while a dictation records, moved to
// "<dictation UUID>.wav" when the dictation is kept in the history. File errors are swallowed by design: a dictation
// never fails because its audio could not be kept. append() runs on the capture thread, the rest on the main actor.
class DictationAudioStore {
public:
    static constexpr char const* folderName = "DictationAudio";
    static constexpr char const* pendingFileName = "pending-dictation.wav";

    // The store in "DictationAudio" of the application's folder; the folder itself is created at the first recording.
    explicit DictationAudioStore(std::filesystem::path applicationFolder);
    // The user's store. Creates the data root when missing, and nothing beneath it; throws files::FileError when the
    // data root cannot be made.
    static std::unique_ptr<DictationAudioStore> create(files::ApplicationSupport const& support);

    std::filesystem::path const& directory() const { return directory_; }

    bool beginRecording();
    void append(std::span<std::uint8_t const> pcm16k);
    std::optional<std::filesystem::path> finishRecording(std::optional<UUID> const& dictationID);
    std::optional<std::filesystem::path> recordingURL(UUID const& dictationID) const;
    void deleteAllAudio();
    void applyRetention(DictationAudioRetention retention, Date now);
    std::vector<std::filesystem::path> storedRecordingURLs() const;
    void removeOrphans(std::set<UUID> const& keeping);

    // A "pending-dictation.wav" that a run ended while recording left behind, its header still saying 0 bytes.
    struct LeftoverRecording {
        std::uint64_t dataBytes = 0; // whole samples only
        Date recordedAt; // when its last bytes were written
    };
    // The leftover recording, or nothing when there is none or a recording is open.
    std::optional<LeftoverRecording> leftoverRecording() const;
    // With an identifier and audio in it, gives the leftover recording the header of its sizes and keeps it as that
    // dictation's recording, with its date; otherwise deletes it. A file that cannot be repaired or moved stays as it
    // is for a later run. Answers the kept recording's location.
    std::optional<std::filesystem::path> recoverLeftoverRecording(std::optional<UUID> const& dictationID);

private:
    std::filesystem::path directory_;

    std::optional<LeftoverRecording> leftoverRecordingLocked() const;

    mutable std::mutex mutex_;
    // guards: writer_ and the pending file
    std::unique_ptr<MeetingAudioFileWriter> writer_;
};

} // namespace lumora
