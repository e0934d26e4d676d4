#include "account/AccountClientError.hpp"

namespace lumora {

char const* AccountClientError::what() const noexcept
{
    switch (kind_) {
    case Kind::unavailable:
        return "Le compte Orvalin est indisponible.";
    case Kind::unauthenticated:
        return "Votre session a expiré.";
    case Kind::emailNotConfirmed:
        return "Confirmez votre adresse e-mail pour activer votre compte. Le lien vous a été envoyé à l’inscription.";
    }
    return "Le compte Orvalin est indisponible.";
}

} // namespace lumora
