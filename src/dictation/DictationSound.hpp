#pragma once

#include <string_view>

namespace lumora {

namespace appkit {
class SystemSounds;
}

enum class DictationSoundCue { start, stop, cancel, failure };

// The system sound's name of a cue: "Tink" to start, "Pop" to stop, "Basso" to cancel or fail.
std::string_view soundName(DictationSoundCue cue);

// Plays the cue's sound when `enabled`, first stopping that sound if it is still playing, so that a cue interrupts
// itself. Main thread only.
void playDictationSound(DictationSoundCue cue, bool enabled);
void playDictationSound(DictationSoundCue cue, bool enabled, appkit::SystemSounds& sounds);

} // namespace lumora
