/*
 * Binds both references to one model, whose full type is needed.
 */
#include "app/ModelTopic.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

ModelTopic::ModelTopic(LumoraModel& model)
    : model_(model)
    , owner_(model)
{
}

} // namespace lumora
