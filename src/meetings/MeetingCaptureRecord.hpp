#pragma once

#include "meetings/MeetingCaptureMachine.hpp"
#include "meetings/MeetingStore.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// What outlives a process that dies while a meeting records: the capture as it started and the file it records
// into, one document per capture in "MeetingAudio/.recording", named by the meeting's identifier. The repair and
// the orphan purge never touch that folder.
struct MeetingCaptureRecord {
    MeetingCaptureMachine::Active active;
    std::filesystem::path recordingPath;

    static std::filesystem::path folder(MeetingStore const& store);
    static std::filesystem::path path(MeetingStore const& store, UUID const& id);
    // The documents left, by name; the ones set aside are not among them.
    static std::vector<std::filesystem::path> listed(MeetingStore const& store);

    // A document of the meeting library's own form (one meeting in progress and the policy in force) with the
    // recording's path beside it.
    std::string encode() const;
    // Throws MeetingStoreError(corrupted) for bytes that are no record.
    static MeetingCaptureRecord decode(std::string_view bytes);
    // Replaces the record atomically (owner-only), creating the folder. Throws files::FileError.
    void write(MeetingStore const& store) const;
    // Whether the recording lies where this capture writes it: the kept file's name in the audio folder, or a
    // simple name in the transcription folder when nothing is kept. Anything else is a damaged record.
    bool namesItsOwnRecording(MeetingStore const& store) const;
    int channelCount() const;

    // Moves a record that cannot be used to "<name>.damaged", where nothing reads it again.
    static void setAside(std::filesystem::path const& record);
};

// Makes a WAV file a process left unfinished describe all the whole frames it holds: the header's sizes set to
// them, a partial frame at the end cut off. The file's new size, or nothing when there is no file. Throws
// files::FileError when it cannot be read or rewritten.
std::optional<std::uint64_t> repairRecordingHeader(std::filesystem::path const& path, int channelCount);

} // namespace lumora
