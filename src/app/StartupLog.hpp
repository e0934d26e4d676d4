#pragma once

#include <string_view>

#include "platform/log/Logger.hpp"

namespace lumora {

// The one "Startup" logger of the process, under the application's bundle identifier, where the start-up sequence
// and the speech-recognition steps ("asr:device-change", "asr:cloud-connect") write. Made once, on first use, safely
// from any thread.
Logger const& startupLogger();

// Writes `message` as it stands (an argument, never a format) at the plain log level; returns at once, without
// formatting or allocating, when that level is not recorded. Any thread.
void startupLog(std::string_view message);

} // namespace lumora
