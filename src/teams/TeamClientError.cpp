/*
 * Looks the description up once, on construction, in the UI language of that moment; what() only
 * reads it.
 */
#include "teams/TeamClientError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

TeamClientError::TeamClientError(Kind kind)
    : kind_(kind)
    , description_(localizedText(
          kind == Kind::unauthenticated ? "team.client.signIn" : "team.service.unavailable", uiLanguageCode()))
{
}

} // namespace lumora
