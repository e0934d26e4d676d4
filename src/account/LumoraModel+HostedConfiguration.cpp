// The authentication service's address and key, fetched from the product web service at start-up. Main actor.
#include "account/AccountServices.hpp"

#include "account/AccountState.hpp"
#include "account/HostedConfiguration.hpp"
#include "account/SupabaseConfiguration.hpp"
#include "account/detail/AccountFlow.hpp"
#include "account/detail/URLParts.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/net/AsyncHttp.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

// The language is looked up at each call, so the text follows the interface language in force when
// the failure is shown.
std::string unavailableText() { return localizedText("account.hostedConfiguration.unavailable", uiLanguageCode()); }
std::string invalidText() { return localizedText("account.hostedConfiguration.invalid", uiLanguageCode()); }

} // namespace

// Replaces the two fields only after the document has been fetched, decoded and validated, so each
// early exit leaves the previous values in use.
Task<void> AccountState::fetchHostedConfiguration()
{
    model_.mainExecutor().assertCurrent();
    if (!accountServices_ || !accountServices_->hostedConfiguration) {
        co_return; // no network here yet, or this run's own service: the stored values stay
    }
    net::HttpRequest request;
    request.url = detail::appendingPath(productWebsite, HostedConfiguration::path);
    // The outcome carries either a value or an error, so a failed request is handled by the test
    // below rather than by a catch block.
    auto fetched = co_await detail::attempt(
        net::performAsync(accountServices_->background, accountServices_->http, std::move(request)),
        model_.mainExecutor());
    if (!fetched.value) {
        model_.authorizationMessage = unavailableText();
        co_return;
    }
    auto const& response = *fetched.value;
    if (response.status < 200 || response.status > 299) {
        co_return;
    }
    HostedConfiguration document;
    // Malformed JSON and JSON of the wrong shape end here alike, with the same message as a failed
    // request.
    try {
        document = json::decodeValue<HostedConfiguration>(json::parseJson(response.body));
    } catch (std::exception const&) {
        model_.authorizationMessage = unavailableText();
        co_return;
    }
    // Decoding proves only the shape of the document. create can still refuse its values, and that
    // case gets its own message.
    auto configuration
        = SupabaseConfiguration::create(document.supabaseURL, document.supabaseAnonKey, accountServices_->bundle);
    if (!configuration) {
        model_.authorizationMessage = invalidText();
        co_return;
    }
    // Both fields come from the same accepted configuration and change with no suspension between
    // them, so no other main-executor work sees a new address with an old key.
    supabaseURL = configuration->url;
    supabaseAnonKey = configuration->anonKey;
    try {
        model_.defaults().set(supabaseURLDefaultsKey, std::string(*supabaseURL));
        model_.defaults().set(supabaseAnonKeyDefaultsKey, std::string(*supabaseAnonKey));
    } catch (std::exception const&) {
        // Used for this run; the defaults store reports its own failure.
    }
}

} // namespace lumora
