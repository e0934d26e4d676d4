#include "account/AccountState.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

AccountState::AccountState(LumoraModel& model)
    : model_(model)
    , owner_(model)
{
}

AccountState::~AccountState() = default;

} // namespace lumora
