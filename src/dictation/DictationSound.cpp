/*
 * Maps a dictation cue to a system sound and plays it from the shared sounds or a given set.
 */
#include "dictation/DictationSound.hpp"

#include <string>

#include "platform/appkit/SystemSound.hpp"

namespace lumora {

std::string_view soundName(DictationSoundCue cue)
{
    switch (cue) {
    case DictationSoundCue::start:
        return "Tink";
    case DictationSoundCue::stop:
        return "Pop";
    // Both leave the switch for the shared return, which also covers a value outside the
    // enumerators.
    case DictationSoundCue::cancel:
    case DictationSoundCue::failure:
        break;
    }
    return "Basso";
}

void playDictationSound(DictationSoundCue cue, bool enabled)
{
    playDictationSound(cue, enabled, appkit::SystemSounds::shared());
}

void playDictationSound(DictationSoundCue cue, bool enabled, appkit::SystemSounds& sounds)
{
    if (!enabled) {
        return;
    }
    // When the lookup gives nothing, the cue stays silent.
    if (auto const sound = sounds.named(std::string(soundName(cue)))) {
        sound->stop();
        sound->play();
    }
}

} // namespace lumora
