#pragma once

namespace lumora {

// The permission checks of a meeting capture: an empty value; its questions come with the meeting capture.
struct SystemMeetingPermissions { };

} // namespace lumora
