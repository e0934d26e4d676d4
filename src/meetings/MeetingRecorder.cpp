#include "meetings/MeetingRecorder.hpp"

namespace lumora {

MeetingRecorder::MeetingRecorder(Parts parts)
    : parts_(std::move(parts))
{
}

} // namespace lumora
