#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The generic-password items of the application's session service, by account name. The
// library store provides the implementation; account clients only read and delete through it.
// Every call may run from any thread.
class KeychainValueStore {
public:
    virtual ~KeychainValueStore() = default;

    // The item's bytes, or nothing when absent or unreadable; never throws.
    virtual std::optional<std::string> readKeychainValue(std::string_view account) = 0;
    // Throws the store's own error when the item cannot be written.
    virtual void saveKeychainValue(std::string_view bytes, std::string_view account) = 0;
    // Removes the item; a missing item is success. Throws the store's own error when the keychain
    // refuses, so callers that must go on (signing out, after an account deletion) catch it.
    virtual void deleteKeychainValue(std::string_view account) = 0;
};

} // namespace lumora
