#include "dictation/EngineState.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

EngineState::EngineState(LumoraModel& model)
    : model_(model)
    , owner_(model)
{
}

EngineState::~EngineState() = default;

} // namespace lumora
