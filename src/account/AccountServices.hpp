#pragma once

#include "account/AccountDataClient.hpp"
#include "account/BackendEnvironment.hpp"
#include "account/KeychainValueStore.hpp"
#include "platform/bundle/BundleInfo.hpp"
#include "platform/net/HttpClient.hpp"
#include "runtime/Executor.hpp"

#include <functional>
#include <string>

namespace lumora {

class UserDefaults;

// What the model's account work reaches outside itself: the bundle's allowed hosts, the keychain
// items, the HTTP client (tests point it at loopback peers) with the pool its transfers block on,
// the desktop's URL opening and the export's save panel. Everything referenced must outlive the
// model.
struct AccountServices {
    BundleInfo const& bundle;
    KeychainValueStore& keychain;
    net::HttpClient http;
    Executor& background;
    // Opens an address in the default browser; whether a handler took it. Main actor.
    std::function<bool(std::string const& url)> openURL;
    ExportLocationChooser chooseExportLocation;
    // False when whoever started this run named the authentication service: the product web service's address
    // and key would take its place, and without a network its failure would be shown for nothing.
    bool hostedConfiguration = true;
    // False when the backend of this run is known to answer every AI transform as unavailable (the local account
    // service): the pages say so before anyone asks for one.
    bool aiTransforms = true;

    BackendEnvironment backendEnvironment(UserDefaults& defaults) const
    {
        return { defaults, bundle, keychain, http, background };
    }
};

} // namespace lumora
