#pragma once

#include <exception>

#include "runtime/ComponentError.hpp"

namespace lumora {

// The workspace policy forbids sending text off this device, so no polishing request was made.
class PolishPolicyError : public std::exception, public ComponentError {
public:
    char const* what() const noexcept override
    {
        return "La politique de votre organisation interdit d’envoyer du texte hors de cet appareil.";
    }
};

} // namespace lumora
