#pragma once

namespace lumora {

// Capture of the other applications' sound for a meeting. It holds nothing until the system-audio stream lands;
// a new one has no stream, converter, consumer or failure handler.
class SystemAudioCapture { };

} // namespace lumora
