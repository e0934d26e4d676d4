#include "dictation/EngineState.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

EngineState::EngineState(LumoraModel& model)
    : ModelTopic(model)
{
}

EngineState::~EngineState() = default;

} // namespace lumora
