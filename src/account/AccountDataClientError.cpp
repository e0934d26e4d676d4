#include "account/AccountDataClientError.hpp"

#include <utility>

namespace lumora {
namespace {

std::string describeAccountDataError(AccountDataClientError::Kind kind, std::string serverMessage)
{
    using Kind = AccountDataClientError::Kind;
    switch (kind) {
    case Kind::server:
        return serverMessage;
    case Kind::cancelled:
        return "L’export a été annulé.";
    case Kind::invalidConfirmation:
        return "Saisissez DELETE pour confirmer la suppression définitive.";
    case Kind::unauthenticated:
        return "Votre session a expiré.";
    case Kind::unavailable:
        return "Le service de données du compte est indisponible.";
    }
    return serverMessage;
}

} // namespace

AccountDataClientError::AccountDataClientError(Kind kind, std::string serverMessage)
    : kind_(kind)
    , description_(describeAccountDataError(kind, std::move(serverMessage)))
{
}

} // namespace lumora
