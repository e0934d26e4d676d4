#pragma once

#include "platform/bundle/BundleInfo.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/Executor.hpp"

namespace lumora {

class KeychainValueStore;

// What every backend client reads anew for each request: the address override in the user
// defaults, the allowed hosts of the bundle, the session in the keychain, and the HTTP client
// (whose configuration tests point at loopback peers) with the pool its transfers block on.
// Everything referenced must outlive the clients and their tasks.
struct BackendEnvironment {
    UserDefaults& defaults;
    BundleInfo const& bundle;
    KeychainValueStore& keychain;
    net::HttpClient http;
    Executor& background;
};

} // namespace lumora
