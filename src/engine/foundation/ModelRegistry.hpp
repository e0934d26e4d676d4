#pragma once

#include "engine/foundation/ProxyDictionary.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velquor {

// Addresses of files and listings on the model hub, and the proxies of the hub's session. Repositories are hub
// identifiers (`remotePath`), paths are relative to the repository root; both are joined as given, without encoding.
// Every member may be called from any thread.
class ModelRegistry {
public:
    ModelRegistry() = delete;

    static constexpr std::string_view defaultBaseURL = "https://huggingface.co";

    // The override when set, else "REGISTRY_URL", else "MODEL_REGISTRY_URL" (both verbatim), else the default.
    static std::string baseURL();
    // Sets the override; none removes it.
    static void setBaseURL(std::optional<std::string> override);

    // Each throws ModelRegistryError (invalidURL) when the joined text is not an absolute address.
    static std::string resolveModel(std::string_view repository, std::string_view path);
    static std::string resolveDataset(std::string_view repository, std::string_view path);
    static std::string apiModels(std::string_view repository, std::string_view path);
    static std::string apiDatasets(std::string_view repository, std::string_view path);
    // Never fails.
    static std::string resolveDatasetBase(std::string_view repository);

    // From the lower-case "https_proxy" and "http_proxy" only; none when neither gives a proxy.
    static std::optional<ProxyDictionary> proxyDictionary();
    // `scheme` is "HTTPS" or "HTTP". A value without a host or an explicit port is logged (without its user
    // information) and gives none.
    static std::optional<ProxySettings> proxySettings(std::string_view url, std::string_view scheme);
};

} // namespace velquor
