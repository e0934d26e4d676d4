/*
 * Hands arriving audio to whichever buffer is installed at that moment, through one mutex-guarded
 * shared pointer.
 */
#include "recognizers/local/LocalActiveAudioStore.hpp"

#include <utility>

#include "recognizers/local/LocalAudioBufferStore.hpp"

namespace lumora {

void LocalActiveAudioStore::replace(std::shared_ptr<LocalAudioBufferStore> store)
{
    // Declared outside the locked block, so a last reference is released after the mutex is.
    std::shared_ptr<LocalAudioBufferStore> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(store_, std::move(store));
    }
}

std::shared_ptr<LocalAudioBufferStore> LocalActiveAudioStore::current() const
{
    std::lock_guard lock(mutex_);
    return store_;
}

void LocalActiveAudioStore::append(std::span<std::uint8_t const> bytes)
{
    // The copied pointer keeps the buffer alive if replace() runs meanwhile.
    if (auto const store = current()) {
        store->append(bytes);
    }
}

} // namespace lumora
