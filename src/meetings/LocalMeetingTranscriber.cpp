#include "meetings/LocalMeetingTranscriber.hpp"

#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/text/UUID.hpp"

#include <system_error>

namespace lumora {

std::filesystem::path LocalMeetingTranscriber::scratchAudioURL(std::filesystem::path const& folder)
{
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder / (UUID::random().uuidString() + ".wav");
}

std::string LocalMeetingTranscriber::unavailableText()
{
    return detail::meetingCatalogText("meetings.capture.transcriptionUnavailable");
}

Task<MeetingTranscribing::Result> LocalMeetingTranscriber::transcribe(std::filesystem::path, MeetingSource, std::string)
{
    co_return Result { {}, {}, { unavailableText() } };
}

} // namespace lumora
