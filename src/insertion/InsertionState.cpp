/*
 * Builds and destroys the insertion topic of the model.
 */
#include "insertion/InsertionState.hpp"

#include "app/LumoraModel.hpp"
#include "insertion/ActivationWait.hpp"

namespace lumora {

InsertionState::InsertionState(LumoraModel& model)
    : ModelTopic(model)
{
}

// Defined here because destroying the `ActivationWait` pointers needs the complete type, which the
// header only declares.
InsertionState::~InsertionState() = default;

} // namespace lumora
