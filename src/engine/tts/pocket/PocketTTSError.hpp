#pragma once

#include "engine/tts/text/TTSError.hpp"

namespace velquor {

struct PocketTtsErrorTag { };

// The PocketTTS synthesiser's error: the front end's cases and descriptions, as a type of its own so that a caller
// can tell which part failed.
using PocketTTSError = BasicTtsError<PocketTtsErrorTag>;

} // namespace velquor
