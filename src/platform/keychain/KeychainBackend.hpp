#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumora::keychain {

// Outcome of a keychain call, as a signed 32-bit status: 0 is success, and the few failures the
// library tells apart have the values the desktop keychains report for them.
using KeychainStatus = std::int32_t;
inline constexpr KeychainStatus statusSuccess = 0;
inline constexpr KeychainStatus statusItemNotFound = -25300;
inline constexpr KeychainStatus statusDuplicateItem = -25299;
inline constexpr KeychainStatus statusInteractionNotAllowed = -25308; // locked or refused
inline constexpr KeychainStatus statusIOError = -36; // the store could not be read or written
inline constexpr KeychainStatus statusDecodeError = -26275; // the store holds something unreadable

// When an item may be read; only one class is used, set when the item is created.
enum class ItemAccessibility { whenUnlockedThisDeviceOnly };

// A generic-password item is found by its service and account; nothing else takes part.
struct GenericPasswordQuery {
    std::string service;
    std::string account;
};

struct CopyResult {
    KeychainStatus status = statusItemNotFound;
    std::optional<std::string> data; // present only with statusSuccess
};

// One keychain of generic-password items. Every call may run from any thread; each implementation
// serialises its own access to the store.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // The item's data; statusItemNotFound only when the store was read and has no such item.
    virtual CopyResult copyMatching(GenericPasswordQuery const& query) = 0;
    // Replaces the data of an existing item (its accessibility stays); statusItemNotFound when absent.
    virtual KeychainStatus update(GenericPasswordQuery const& query, std::string_view data) = 0;
    // Creates the item; statusDuplicateItem when it exists.
    virtual KeychainStatus add(
        GenericPasswordQuery const& query, std::string_view data, ItemAccessibility accessibility)
        = 0;
    // Deletes the item; statusItemNotFound when there was none.
    virtual KeychainStatus remove(GenericPasswordQuery const& query) = 0;
};

} // namespace lumora::keychain
