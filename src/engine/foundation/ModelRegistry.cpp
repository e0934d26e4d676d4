/*
 * Builds hub addresses and reads the proxy settings. The address methods join their pieces onto
 * baseURL through joinedPath, and all but resolveDatasetBase then pass the text through checked,
 * which throws if it does not parse. The base address is read anew on each call, so a changed
 * override takes effect with the next address. That override is the only mutable state here and is
 * guarded by its own mutex.
 */
#include "engine/foundation/ModelRegistry.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/ModelRegistryError.hpp"
#include "engine/foundation/detail/ParsedAddress.hpp"
#include "platform/net/HttpError.hpp"

#include <cstdlib>
#include <mutex>

namespace velquor {
namespace {

struct Override {
    std::mutex mutex; // guards: value
    std::optional<std::string> value;
};

// A function-local static is constructed on first use, so the override can be set or read even
// during the static initialization of other code.
Override& baseOverride()
{
    static Override state;
    return state;
}

AppLogger const& logger()
{
    static AppLogger const instance("ModelRegistry");
    return instance;
}

std::optional<std::string> environment(char const* name)
{
    // A variable set to an empty text still counts as present and gives an empty string, not none.
    if (char const* value = std::getenv(name)) {
        return std::string(value);
    }
    return std::nullopt;
}

std::string checked(std::string address)
{
    if (!detail::parseAddress(address)) {
        throw ModelRegistryError::invalidURL(std::move(address));
    }
    return address;
}

std::string joinedPath(std::initializer_list<std::string_view> pieces)
{
    std::string text = ModelRegistry::baseURL();
    for (auto const piece : pieces) {
        text += piece;
    }
    return text;
}

// A proxy address as it may be logged: everything up to the last "@" after the scheme goes, since a password may hold
// "/", "#" or "?" and so end where no address parser would look for it.
std::string withoutUserInformation(std::string_view url)
{
    auto const schemeEnd = url.find("://");
    auto const authority = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    auto const at = url.rfind('@');
    if (at == std::string_view::npos || at < authority) {
        return lumora::net::redactedURL(url);
    }
    return lumora::net::redactedURL(std::string(url.substr(0, authority)) + std::string(url.substr(at + 1)));
}

} // namespace

std::string ModelRegistry::baseURL()
{
    {
        // The value is copied while the lock is held, so a concurrent setBaseURL cannot change it
        // midway. The block ends before the environment is read.
        auto& state = baseOverride();
        std::lock_guard lock(state.mutex);
        if (state.value) {
            return *state.value;
        }
    }
    if (auto value = environment("REGISTRY_URL")) {
        return *value;
    }
    if (auto value = environment("MODEL_REGISTRY_URL")) {
        return *value;
    }
    return std::string(defaultBaseURL);
}

void ModelRegistry::setBaseURL(std::optional<std::string> override)
{
    auto& state = baseOverride();
    std::lock_guard lock(state.mutex);
    state.value = std::move(override);
}

std::string ModelRegistry::resolveModel(std::string_view repository, std::string_view path)
{
    return checked(joinedPath({ "/", repository, "/resolve/main/", path }));
}

std::string ModelRegistry::resolveDataset(std::string_view repository, std::string_view path)
{
    return checked(joinedPath({ "/datasets/", repository, "/resolve/main/", path }));
}

std::string ModelRegistry::apiModels(std::string_view repository, std::string_view path)
{
    return checked(joinedPath({ "/api/models/", repository, "/", path }));
}

std::string ModelRegistry::apiDatasets(std::string_view repository, std::string_view path)
{
    return checked(joinedPath({ "/api/datasets/", repository, "/", path }));
}

std::string ModelRegistry::resolveDatasetBase(std::string_view repository)
{
    // Ends without a slash, so the caller must put one before the path it appends.
    return joinedPath({ "/datasets/", repository, "/resolve/main" });
}

std::optional<ProxyDictionary> ModelRegistry::proxyDictionary()
{
    ProxyDictionary dictionary;
    if (auto const value = environment("https_proxy")) {
        dictionary.https = proxySettings(*value, "HTTPS");
    }
    if (auto const value = environment("http_proxy")) {
        dictionary.http = proxySettings(*value, "HTTP");
    }
    // Checked after both attempts, since a variable may be present and still be rejected by
    // proxySettings. One usable proxy is enough for a dictionary.
    if (!dictionary.https && !dictionary.http) {
        return std::nullopt;
    }
    return dictionary;
}

std::optional<ProxySettings> ModelRegistry::proxySettings(std::string_view url, std::string_view scheme)
{
    auto const parsed = detail::parseAddress(url);
    // The order matters: the host and port may be read only after the parse has succeeded. The
    // port must be written out, as no default is filled in for the scheme.
    if (!parsed || parsed->host.empty() || !parsed->port) {
        logger().warning("Invalid " + std::string(scheme) + " proxy URL: " + withoutUserInformation(url));
        return std::nullopt;
    }
    if (scheme != "HTTPS" && scheme != "HTTP") {
        return std::nullopt;
    }
    // Logs the parsed host and port rather than the address, which may carry a user name and
    // password.
    logger().info(
        "Configured " + std::string(scheme) + " proxy: " + parsed->host + ":" + std::to_string(*parsed->port));
    return ProxySettings { true, parsed->host, *parsed->port };
}

} // namespace velquor
