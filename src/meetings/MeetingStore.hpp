#pragma once

#include "platform/files/ApplicationSupport.hpp"

#include <filesystem>

namespace lumora {

// The meeting library's files: a value naming the application folder the meetings live in. Copies name the same
// folder. The library file, its audio folders and their repairs come with the meeting library itself.
class MeetingStore {
public:
    // No I/O: the folder is taken as it is.
    explicit MeetingStore(std::filesystem::path folder);
    // The user's store: creates the application's folder ("Lumora" in the data root) when missing.
    // Throws files::FileError when it cannot be created.
    static MeetingStore create(files::ApplicationSupport const& support);

    std::filesystem::path const& folder() const { return folder_; }
    // The library file "meetings.json", the kept recordings' folder "MeetingAudio", and inside it the
    // transient recordings' folder ".transcription".
    std::filesystem::path fileURL() const { return folder_ / "meetings.json"; }
    std::filesystem::path audioDirectory() const { return folder_ / "MeetingAudio"; }
    std::filesystem::path transcriptionArtifactsURL() const { return audioDirectory() / ".transcription"; }

    // Deletes the library file and the audio folder when they exist, then the transcription folder. Throws the
    // first std::filesystem::filesystem_error; what was deleted before it stays deleted.
    void removeAllData() const;

    friend bool operator==(MeetingStore const&, MeetingStore const&) = default;

private:
    std::filesystem::path folder_;
};

} // namespace lumora
