#pragma once

namespace velquor {

// How the speaker database loads a list of known speakers: `reset` clears it first; `merge`, `overwrite` and `skip`
// say what happens to a loaded speaker whose identifier is already present.
enum class SpeakerInitializationMode {
    reset,
    merge,
    overwrite,
    skip,
};

} // namespace velquor
