#include "insertion/InsertionState.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

InsertionState::InsertionState(LumoraModel& model)
    : ModelTopic(model)
{
}

InsertionState::~InsertionState() = default;

} // namespace lumora
