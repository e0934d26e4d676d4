#include "meetings/LiveMeetingAudioCapture.hpp"

namespace lumora {

LiveMeetingAudioCapture::LiveMeetingAudioCapture(
    DictationAudioSession& session, PreferredInputDeviceUIDs preferredInputDeviceUIDs)
    : session_(session)
    , preferredInputDeviceUIDs_(std::move(preferredInputDeviceUIDs))
{
}

} // namespace lumora
