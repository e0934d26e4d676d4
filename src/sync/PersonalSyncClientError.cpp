/*
 * Turns a failure kind into text looked up once, at construction, so a later change of interface
 * language leaves an existing error's text as it was.
 */
#include "sync/PersonalSyncClientError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

char const* personalSyncDescriptionKey(PersonalSyncClientError::Kind kind)
{
    switch (kind) {
    case PersonalSyncClientError::Kind::unauthenticated:
        return "sync.client.signIn";
    case PersonalSyncClientError::Kind::superseded:
        return "sync.client.superseded";
    // Leaves the switch for the shared return, which also covers a value outside the enumerators.
    case PersonalSyncClientError::Kind::unavailable:
        break;
    }
    return "sync.client.unavailable";
}

} // namespace

PersonalSyncClientError::PersonalSyncClientError(Kind kind)
    : kind_(kind)
    , description_(localizedText(personalSyncDescriptionKey(kind), uiLanguageCode()))
{
}

} // namespace lumora
