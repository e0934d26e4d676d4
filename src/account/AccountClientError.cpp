/*
 * Picks the localized text for a failure kind once, at construction, so what() returns a stored
 * string and a later change of interface language does not alter an existing error.
 */
#include "account/AccountClientError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

char const* accountClientDescriptionKey(AccountClientError::Kind kind)
{
    switch (kind) {
    case AccountClientError::Kind::unavailable:
        // Leaves the switch to share the final return.
        break;
    case AccountClientError::Kind::unauthenticated:
        return "account.session.expired";
    case AccountClientError::Kind::emailNotConfirmed:
        return "account.email.notConfirmed";
    }
    return "account.client.unavailable";
}

} // namespace

AccountClientError::AccountClientError(Kind kind)
    : kind_(kind)
    , description_(localizedText(accountClientDescriptionKey(kind), uiLanguageCode()))
{
}

} // namespace lumora
