#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/keychain/KeychainBackend.hpp"

namespace lumora::keychain {

// Test double: passes every call to another backend, but while held each call waits (on the
// calling thread) until release(), as a keychain waiting for the user to unlock it would.
class BlockingKeychainBackend final : public KeychainBackend {
public:
    explicit BlockingKeychainBackend(std::shared_ptr<KeychainBackend> inner);

    void hold();
    void release();
    // Blocks until at least `count` calls are waiting.
    void waitForBlockedCalls(std::size_t count);

    CopyResult copyMatching(GenericPasswordQuery const& query) override;
    KeychainStatus update(GenericPasswordQuery const& query, std::string_view data) override;
    KeychainStatus add(
        GenericPasswordQuery const& query, std::string_view data, ItemAccessibility accessibility) override;
    KeychainStatus remove(GenericPasswordQuery const& query) override;

private:
    void gate();

    std::shared_ptr<KeychainBackend> inner_;
    std::mutex mutex_; // guards: held_, waiting_
    std::condition_variable changed_;
    bool held_ = false;
    std::size_t waiting_ = 0;
};

} // namespace lumora::keychain
