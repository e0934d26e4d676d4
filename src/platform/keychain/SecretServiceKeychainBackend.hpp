#pragma once

#include <mutex>

#include "platform/keychain/KeychainBackend.hpp"

namespace lumora::keychain {

// Items kept by the desktop's Secret Service (through libsecret) in its default collection, found by the
// "service" and "account" attributes of our own schema. A locked collection or a refused unlock prompt gives
// statusInteractionNotAllowed; a service that cannot be reached gives statusIOError. Calls block while the
// service asks the user to unlock; they are serialised, so an add never races another add of the same item.
class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    // Name of the item schema, so our items are never mistaken for another application's.
    static constexpr char const* schemaName = "com.orvalin.desktop.GenericPassword";

    // Whether a session bus is reachable and offers the Secret Service (running or activatable). Connects to
    // the bus; asks the service nothing.
    static bool isAvailable();

    CopyResult copyMatching(GenericPasswordQuery const& query) override;
    KeychainStatus update(GenericPasswordQuery const& query, std::string_view data) override;
    KeychainStatus add(
        GenericPasswordQuery const& query, std::string_view data, ItemAccessibility accessibility) override;
    KeychainStatus remove(GenericPasswordQuery const& query) override;

private:
    // Both run with mutex_ held.
    CopyResult lookup(GenericPasswordQuery const& query);
    KeychainStatus store(GenericPasswordQuery const& query, std::string_view data);

    std::mutex mutex_; // guards: the service calls of one operation, taken as a whole
};

} // namespace lumora::keychain
