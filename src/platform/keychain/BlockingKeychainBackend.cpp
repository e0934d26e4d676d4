/*
 * Puts a gate in front of another keychain backend, so that a test can stop calls midway and let
 * them go on later. A test calls hold(), starts calls on other threads, uses waitForBlockedCalls()
 * to know they have arrived, then calls release().
 */
#include "platform/keychain/BlockingKeychainBackend.hpp"

namespace lumora::keychain {

BlockingKeychainBackend::BlockingKeychainBackend(std::shared_ptr<KeychainBackend> inner)
    : inner_(std::move(inner))
{
}

void BlockingKeychainBackend::hold()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void BlockingKeychainBackend::release()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // The waiting calls recheck held_ under the lock, so it must be cleared before they are woken.
    changed_.notify_all();
}

void BlockingKeychainBackend::waitForBlockedCalls(std::size_t count)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
}

void BlockingKeychainBackend::gate()
{
    std::unique_lock lock(mutex_);
    // When nothing is held, the count goes up and down under one lock, so waitForBlockedCalls()
    // never sees that call.
    ++waiting_;
    // Wakes waitForBlockedCalls(), which shares this condition variable with the held calls; hence
    // notify_all, as notify_one could wake the wrong waiter.
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    --waiting_;
}

CopyResult BlockingKeychainBackend::copyMatching(GenericPasswordQuery const& query)
{
    gate();
    return inner_->copyMatching(query);
}

KeychainStatus BlockingKeychainBackend::update(GenericPasswordQuery const& query, std::string_view data)
{
    gate();
    return inner_->update(query, data);
}

KeychainStatus BlockingKeychainBackend::add(
    GenericPasswordQuery const& query, std::string_view data, ItemAccessibility accessibility)
{
    gate();
    return inner_->add(query, data, accessibility);
}

KeychainStatus BlockingKeychainBackend::remove(GenericPasswordQuery const& query)
{
    gate();
    return inner_->remove(query);
}

} // namespace lumora::keychain
