#include "meetings/VelquorMeetingDiarizer.hpp"

namespace lumora {

std::shared_ptr<VelquorMeetingDiarizer> const& VelquorMeetingDiarizer::shared()
{
    static auto const instance = std::make_shared<VelquorMeetingDiarizer>();
    return instance;
}

} // namespace lumora
