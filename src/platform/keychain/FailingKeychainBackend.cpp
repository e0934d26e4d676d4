/*
 * Simulates a keychain with a map from service and account to data and accessibility. Each
 * keychain operation takes the lock, passes through begin(), which counts it and looks for a
 * scripted failure, and touches the items only when there is none. Tests script failures with
 * failing() and inspect the outcome through calls() and item().
 */
#include "platform/keychain/FailingKeychainBackend.hpp"

namespace lumora::keychain {

void FailingKeychainBackend::failing(Operation operation, std::optional<KeychainStatus> status)
{
    std::lock_guard lock(mutex_);
    if (status) {
        // A second status for the same operation replaces the first; it stays in force until it is
        // erased with an empty status.
        failures_[operation] = *status;
    } else {
        failures_.erase(operation);
    }
}

std::size_t FailingKeychainBackend::calls(Operation operation) const
{
    std::lock_guard lock(mutex_);
    // Uses find because operator[] would insert an entry, which a const method cannot do; an
    // operation not yet called has no entry and counts as 0.
    auto const found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

std::optional<std::pair<std::string, ItemAccessibility>> FailingKeychainBackend::item(
    std::string const& service, std::string const& account) const
{
    std::lock_guard lock(mutex_);
    auto const found = items_.find({ service, account });
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Counts the call; the scripted failure, if any. Called with mutex_ held.
std::optional<KeychainStatus> FailingKeychainBackend::begin(Operation operation)
{
    // Counted before the failure is looked up, so calls that fail by script are included in
    // calls().
    ++calls_[operation];
    auto const failure = failures_.find(operation);
    return failure == failures_.end() ? std::nullopt : std::optional(failure->second);
}

CopyResult FailingKeychainBackend::copyMatching(GenericPasswordQuery const& query)
{
    std::lock_guard lock(mutex_);
    // A scripted failure wins over the real outcome: even an absent item gives the scripted
    // status, not statusItemNotFound.
    if (auto const failure = begin(Operation::copyMatching)) {
        return { *failure, std::nullopt };
    }
    auto const found = items_.find({ query.service, query.account });
    if (found == items_.end()) {
        return { statusItemNotFound, std::nullopt };
    }
    return { statusSuccess, found->second.first };
}

KeychainStatus FailingKeychainBackend::update(GenericPasswordQuery const& query, std::string_view data)
{
    std::lock_guard lock(mutex_);
    if (auto const failure = begin(Operation::update)) {
        return *failure;
    }
    auto const found = items_.find({ query.service, query.account });
    if (found == items_.end()) {
        return statusItemNotFound;
    }
    // Only the data half of the pair is replaced, so the accessibility given to add() stays.
    found->second.first = data;
    return statusSuccess;
}

KeychainStatus FailingKeychainBackend::add(
    GenericPasswordQuery const& query, std::string_view data, ItemAccessibility accessibility)
{
    std::lock_guard lock(mutex_);
    if (auto const failure = begin(Operation::add)) {
        return *failure;
    }
    // try_emplace leaves an existing item as it is and reports inserted as false, so a duplicate
    // add changes neither data nor accessibility.
    auto const [position, inserted]
        = items_.try_emplace({ query.service, query.account }, std::string(data), accessibility);
    return inserted ? statusSuccess : statusDuplicateItem;
}

KeychainStatus FailingKeychainBackend::remove(GenericPasswordQuery const& query)
{
    std::lock_guard lock(mutex_);
    if (auto const failure = begin(Operation::remove)) {
        return *failure;
    }
    // Erasing by key returns the number removed, which is 0 or 1 in a map.
    return items_.erase({ query.service, query.account }) == 1 ? statusSuccess : statusItemNotFound;
}

} // namespace lumora::keychain
