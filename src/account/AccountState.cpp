/*
 * Builds the help, privacy and terms addresses from one base, and passes addresses to the
 * desktop's opener.
 */
#include "account/AccountState.hpp"

#include "account/AccountServices.hpp"

#include "app/LumoraModel.hpp"

namespace lumora {

AccountState::AccountState(LumoraModel& model)
    : ModelTopic(model)
{
}

AccountState::~AccountState() = default;

std::string AccountState::helpCenterAddress() { return std::string(productWebsite) + "/aide"; }

std::string AccountState::privacyAddress() { return std::string(productWebsite) + "/confidentialite"; }

std::string AccountState::termsAddress() { return std::string(productWebsite) + "/conditions"; }

void AccountState::openWebAddress(std::string const& address) const
{
    // Services may not be attached yet, and openURL may be empty, which would throw if called. The
    // opener's result is not used.
    if (auto const* services = accountServices(); services && services->openURL)
        services->openURL(address);
}

} // namespace lumora
