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

} // namespace lumora
