/*
 * Reads, saves and deletes secrets in the keychain and remembers in memory what it learned about
 * each account. A cached read is answered from the cache when it can be; otherwise it asks the
 * backend and records a definite answer. Saves and deletions go to the backend first and adjust
 * the cache by the status that comes back. The uncached query neither consults nor fills the
 * cache.
 */
#include "library/KeychainItems.hpp"

#include "library/KeychainError.hpp"

namespace lumora {

KeychainItems::KeychainItems(std::shared_ptr<keychain::KeychainBackend> backend)
    : backend_(std::move(backend))
{
}

keychain::GenericPasswordQuery KeychainItems::query(std::string_view account) const
{
    return { service, std::string(account) };
}

std::optional<std::string> KeychainItems::queryKeychainValue(std::string_view account)
{
    auto result = backend_->copyMatching(query(account));
    return result.status == keychain::statusSuccess ? std::move(result.data) : std::nullopt;
}

std::optional<std::string> KeychainItems::readKeychainValue(std::string_view account)
{
    std::lock_guard lock(cache_.lock);
    if (auto const found = cache_.entries.find(account); found != cache_.entries.end()) {
        return found->second.value;
    }
    auto result = backend_->copyMatching(query(account));
    // Success without data is not cached: it falls through to the final return, and the next read
    // asks again.
    if (result.status == keychain::statusSuccess && result.data) {
        cache_.entries[std::string(account)] = { result.data };
        return result.data;
    }
    if (result.status == keychain::statusItemNotFound) {
        cache_.entries[std::string(account)] = { std::nullopt };
    }
    // Any other status (locked, refused, unreadable store) is not an answer about the item.
    return std::nullopt;
}

void KeychainItems::saveKeychainValue(std::string_view bytes, std::string_view account)
{
    auto const item = query(account);
    // Update comes first; only the not-found status leads to add, whose status then replaces the
    // first one and decides whether to throw.
    auto status = backend_->update(item, bytes);
    if (status == keychain::statusItemNotFound) {
        status = backend_->add(item, bytes, keychain::ItemAccessibility::whenUnlockedThisDeviceOnly);
    }
    if (status != keychain::statusSuccess) {
        throw KeychainError(KeychainError::Operation::save, status, std::string(account));
    }
    std::lock_guard lock(cache_.lock);
    cache_.entries[std::string(account)] = { std::string(bytes) };
}

void KeychainItems::deleteKeychainValue(std::string_view account)
{
    auto const status = backend_->remove(query(account));
    std::lock_guard lock(cache_.lock);
    if (status == keychain::statusSuccess || status == keychain::statusItemNotFound) {
        // An entry without a value is a known absence, so later reads return nothing without a
        // keychain query.
        cache_.entries[std::string(account)] = { std::nullopt };
        return;
    }
    // The item may still be there: forget what we knew and let the caller know.
    if (auto const found = cache_.entries.find(account); found != cache_.entries.end()) {
        cache_.entries.erase(found);
    }
    throw KeychainError(KeychainError::Operation::remove, status, std::string(account));
}

} // namespace lumora
