#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumora::net {

// Sends connections for `host`:`port` to `targetHost`:`targetPort` while the request keeps its
// address (and so its Host header and certificate name).
struct ConnectTo {
    std::string host;
    std::uint16_t port = 0;
    std::string targetHost;
    std::uint16_t targetPort = 0;

    // The libcurl form "host:port:targetHost:targetPort".
    std::string curlForm() const;
};

// Everything here comes from the caller; production code never fills it from the environment.
struct HttpClientConfiguration {
    // PEM certificates trusted in addition to the system's store.
    std::optional<std::filesystem::path> extraTrustedCAFile;
    // The hosts (lower case) for which those certificates are trusted; empty: every host. An authority given for one
    // service then vouches for nothing else.
    std::vector<std::string> extraTrustedCAHosts;
    std::vector<ConnectTo> connectTo;
    double defaultTimeoutSeconds = 60;
    std::string userAgent = "Lumora";
    // Largest body `HttpClient::perform` keeps in memory; streaming transfers are not limited.
    std::size_t maximumBodyBytes = 64 * 1024 * 1024;
    // Proxies from http_proxy, https_proxy, all_proxy and no_proxy, as libcurl reads them.
    bool useEnvironmentProxies = true;
    // Proxies ("host:port") for https and for http addresses; one that is set replaces the environment's for its
    // scheme, and with useEnvironmentProxies off a scheme without one goes direct.
    std::optional<std::string> httpsProxy;
    std::optional<std::string> httpProxy;

    // Throws HttpError (invalidConfiguration) naming the first bad field and its value.
    void validate() const;
};

} // namespace lumora::net
