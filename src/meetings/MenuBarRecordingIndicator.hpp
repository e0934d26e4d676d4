#pragma once

namespace lumora {

// The menu-bar indicator shown while a meeting records system audio. A new indicator has no status item; showing
// and hiding it come with the meeting capture.
class MenuBarRecordingIndicator { };

} // namespace lumora
