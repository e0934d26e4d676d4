#pragma once

namespace lumora {

// What a click on a dictation notification asks of the model.
enum class DictationRecoveryAction { openRecovery, startNewDictation };

} // namespace lumora
