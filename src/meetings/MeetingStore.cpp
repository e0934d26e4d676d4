#include "meetings/MeetingStore.hpp"

#include "platform/files/Files.hpp"

namespace lumora {

MeetingStore::MeetingStore(std::filesystem::path folder)
    : folder_(std::move(folder))
{
}

MeetingStore MeetingStore::create(files::ApplicationSupport const& support)
{
    auto folder = support.applicationFolder();
    files::createDirectories(folder);
    return MeetingStore(std::move(folder));
}

void MeetingStore::removeAllData() const
{
    // The file alone: anything else under that name is not ours to delete wholesale.
    std::filesystem::remove(fileURL());
    std::filesystem::remove_all(audioDirectory());
    std::filesystem::remove_all(transcriptionArtifactsURL());
}

} // namespace lumora
