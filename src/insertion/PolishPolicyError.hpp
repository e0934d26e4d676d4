#pragma once

#include <exception>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "runtime/ComponentError.hpp"

namespace lumora {

// The workspace policy forbids sending text off this device, so no polishing request was made.
class PolishPolicyError : public std::exception, public ComponentError {
public:
    char const* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_ = localizedText("policy.refusal.textOffDevice", uiLanguageCode());
};

} // namespace lumora
