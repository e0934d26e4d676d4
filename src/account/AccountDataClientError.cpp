/*
 * Chooses the text of an account data failure at construction: the caller's message for a server
 * failure, a localized text for the other kinds, which ignore any message passed in.
 */
#include "account/AccountDataClientError.hpp"

#include <utility>

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string describeAccountDataError(AccountDataClientError::Kind kind, std::string serverMessage)
{
    using Kind = AccountDataClientError::Kind;
    switch (kind) {
    case Kind::server:
        // Used as given, so a server failure built without a message has an empty description.
        return serverMessage;
    case Kind::cancelled:
        return localizedText("account.data.exportCancelled", uiLanguageCode());
    case Kind::invalidConfirmation:
        return localizedText("account.data.typeDelete", uiLanguageCode());
    case Kind::unauthenticated:
        return localizedText("account.session.expired", uiLanguageCode());
    case Kind::unavailable:
        return localizedText("account.data.unavailable", uiLanguageCode());
    }
    // Reached only by a value outside the enumeration.
    return serverMessage;
}

} // namespace

AccountDataClientError::AccountDataClientError(Kind kind, std::string serverMessage)
    : kind_(kind)
    , description_(describeAccountDataError(kind, std::move(serverMessage)))
{
}

} // namespace lumora
