#include "account/AccountState.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

AccountState::AccountState(LumoraModel& model)
    : ModelTopic(model)
{
}

AccountState::~AccountState() = default;

} // namespace lumora
