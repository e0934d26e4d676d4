#include "diagnostics/BackendHealthCheck.hpp"

#include <exception>

#include "account/BackendURL.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryText.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/net/AsyncHttp.hpp"

namespace lumora {
namespace {

std::string healthCatalogText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// A validated address is "https://host" or "https://host/": the path goes after exactly one "/".
std::string healthURL(std::string base)
{
    if (!base.ends_with('/')) {
        base += '/';
    }
    return base + BackendHealthCheck::path;
}

} // namespace

BackendHealthState BackendHealthCheck::failure(std::string_view detail)
{
    auto text
        = library::replacingPlaceholder(healthCatalogText("diagnostics.error.backendUnavailable"), "detail", detail);
    return { std::nullopt, std::move(text) };
}

std::string BackendHealthState::pendingText() const { return backendError.value_or("settings.service.checking"); }

BackendHealthState BackendHealthCheck::interpret(int status, std::string const& body)
{
    if (!((status >= 200 && status <= 299) || status == 503)) {
        auto const detail = library::replacingPlaceholder(
            healthCatalogText("diagnostics.error.badServerResponse"), "status", std::to_string(status));
        return failure(detail);
    }
    try {
        return { json::decodeValue<BackendHealth>(json::parseJson(body)), std::nullopt };
    } catch (std::exception const& error) {
        return failure(error.what());
    }
}

Task<BackendHealthState> BackendHealthCheck::run(
    std::string backendURL, BundleInfo const& bundle, net::HttpClient http, Executor& background)
{
    auto const base = validatedBackendURL(backendURL, bundle);
    if (!base) {
        co_return failure(healthCatalogText("diagnostics.error.invalidBackendAddress"));
    }
    net::HttpRequest request;
    request.url = healthURL(*base);
    request.followRedirects = false;
    std::optional<net::HttpResponse> response;
    std::string transportError;
    try {
        response = co_await net::performAsync(background, std::move(http), std::move(request));
    } catch (std::exception const& error) {
        transportError = error.what();
    }
    if (!response) {
        co_return failure(transportError);
    }
    co_return interpret(response->status, response->body);
}

} // namespace lumora
