/*
 * Constructs and destroys the dictation topic.
 */
#include "dictation/DictationState.hpp"

#include "app/LumoraModel.hpp"
#include "insertion/ActivationWait.hpp"
#include "runtime/RepeatingTimer.hpp"
#include "system/CommandModeEscapeMonitor.hpp"

namespace lumora {

DictationState::DictationState(LumoraModel& model)
    : ModelTopic(model)
{
}

// Defaulted here because the unique_ptr members need complete types, which the header only
// forward-declares.
DictationState::~DictationState() = default;

} // namespace lumora
