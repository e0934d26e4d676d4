#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/KeychainValueStore.hpp"
#include "platform/keychain/KeychainBackend.hpp"

namespace lumora {

// What the process knows of each keychain account it has touched: present data, or a definite
// absence. An account without an entry is read from the keychain.
class KeychainReadCache {
public:
    struct Entry {
        std::optional<std::string> value;
    };

    std::mutex lock; // guards: entries
    std::map<std::string, Entry, std::less<>> entries;
};

// The application's secrets as generic-password items of one service, with the read cache. Every
// call may run from any thread. A cached read holds the cache lock across the keychain query, so
// concurrent first reads are serialised; saves and deletions call the keychain without it.
class KeychainItems final : public KeychainValueStore {
public:
    // The application's bundle identifier followed by ".session.v2"; a constant, not read at run time.
    static constexpr char const* service = "com.orvalin.desktop.session.v2";
    static constexpr char const* sessionAccount = "supabase-session";
    static constexpr char const* pkceVerifierAccount = "supabase-pkce-verifier";
    static constexpr char const* slackWebhookAccount = "slack-webhook";

    explicit KeychainItems(std::shared_ptr<keychain::KeychainBackend> backend);

    // Cached. Only a definite "not found" is remembered as absence; a failed read gives nothing
    // now and asks the keychain again next time.
    std::optional<std::string> readKeychainValue(std::string_view account) override;
    // Updates the item, or creates it (this device only, when unlocked) when missing. Throws
    // KeychainError with the status; the cache is unchanged then.
    void saveKeychainValue(std::string_view bytes, std::string_view account) override;
    // Removes the item; a missing item is success. Any other failure throws KeychainError and
    // forgets the cached entry, so the item is neither reported nor remembered as gone.
    void deleteKeychainValue(std::string_view account) override;

    // The uncached query: nothing when the item is absent or cannot be read.
    std::optional<std::string> queryKeychainValue(std::string_view account);

private:
    keychain::GenericPasswordQuery query(std::string_view account) const;

    std::shared_ptr<keychain::KeychainBackend> backend_;
    KeychainReadCache cache_;
};

} // namespace lumora
