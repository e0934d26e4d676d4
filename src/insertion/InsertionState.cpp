#include "insertion/InsertionState.hpp"

#include "app/LumoraModel.hpp"
#include "insertion/ActivationWait.hpp"

namespace lumora {

InsertionState::InsertionState(LumoraModel& model)
    : model_(model)
    , owner_(model)
{
}

InsertionState::~InsertionState() = default;

} // namespace lumora
