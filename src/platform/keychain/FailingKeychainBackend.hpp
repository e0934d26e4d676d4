#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/keychain/KeychainBackend.hpp"

namespace lumora::keychain {

// Test double: an in-memory keychain whose calls can be made to fail with a chosen status, and
// which counts the calls it receives. Without a scripted failure it behaves like a real keychain.
class FailingKeychainBackend final : public KeychainBackend {
public:
    enum class Operation { copyMatching, update, add, remove };

    // Every later call of `operation` returns `status` (nothing: behave normally again).
    void failing(Operation operation, std::optional<KeychainStatus> status);
    std::size_t calls(Operation operation) const;
    // The stored data and accessibility of an item, bypassing the counters.
    std::optional<std::pair<std::string, ItemAccessibility>> item(
        std::string const& service, std::string const& account) const;

    CopyResult copyMatching(GenericPasswordQuery const& query) override;
    KeychainStatus update(GenericPasswordQuery const& query, std::string_view data) override;
    KeychainStatus add(
        GenericPasswordQuery const& query, std::string_view data, ItemAccessibility accessibility) override;
    KeychainStatus remove(GenericPasswordQuery const& query) override;

private:
    std::optional<KeychainStatus> begin(Operation operation);

    mutable std::mutex mutex_; // guards: items_, failures_, calls_
    std::map<std::pair<std::string, std::string>, std::pair<std::string, ItemAccessibility>> items_;
    std::map<Operation, KeychainStatus> failures_;
    std::map<Operation, std::size_t> calls_;
};

} // namespace lumora::keychain
