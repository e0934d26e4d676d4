#pragma once

namespace velquor {

// Where live audio comes from; streaming recognition keys its live streams by it.
enum class AudioSource { microphone, system };

} // namespace velquor
