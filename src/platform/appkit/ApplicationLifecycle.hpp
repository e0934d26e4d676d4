#pragma once

namespace lumora::appkit {

// Posted to the default notification centre, on the main thread, just before the application quits.
inline constexpr char const* applicationWillTerminateNotification = "ApplicationWillTerminate";

} // namespace lumora::appkit
