#pragma once

namespace lumora {

// Where a dictation's result goes when the user names a destination by voice.
enum class DictationDestination { slack, email, calendar };

} // namespace lumora
