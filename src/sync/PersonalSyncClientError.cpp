#include "sync/PersonalSyncClientError.hpp"

namespace lumora {

char const* PersonalSyncClientError::what() const noexcept
{
    switch (kind_) {
    case Kind::unauthenticated:
        return "Connectez-vous pour synchroniser vos ressources.";
    case Kind::superseded:
        return "Une version plus récente existe sur un autre Mac. Relancez la synchronisation.";
    case Kind::unavailable:
        break;
    }
    return "La synchronisation personnelle est temporairement indisponible.";
}

} // namespace lumora
