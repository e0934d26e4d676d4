#pragma once

#include <optional>
#include <string>

namespace velquor {

// The proxy of one scheme for the hub's network session.
struct ProxySettings {
    bool enable = true;
    std::string host;
    int port = 0;

    friend bool operator==(ProxySettings const&, ProxySettings const&) = default;
};

// The proxies of the hub's network session, by scheme; an absent scheme has no proxy.
struct ProxyDictionary {
    std::optional<ProxySettings> https;
    std::optional<ProxySettings> http;

    friend bool operator==(ProxyDictionary const&, ProxyDictionary const&) = default;
};

} // namespace velquor
