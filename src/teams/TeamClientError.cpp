#include "teams/TeamClientError.hpp"

namespace lumora {

char const* TeamClientError::what() const noexcept
{
    switch (kind_) {
    case Kind::unauthenticated:
        return "Connectez-vous pour gérer une équipe.";
    case Kind::unavailable:
        break;
    }
    return "Le service équipe est indisponible.";
}

} // namespace lumora
