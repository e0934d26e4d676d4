#pragma once

#include "runtime/Executor.hpp"
#include "runtime/ResumeOn.hpp"
#include "runtime/Task.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {
class KeychainValueStore;
}

namespace lumora::detail {

// The outcome of one awaited service call, brought back to the main actor.
template <typename T>
struct Attempt {
    std::optional<T> value;
    std::exception_ptr error;
};

// Awaits `task` (which may finish on a pool thread), then continues on `main` with its value or
// error. A cancelled caller ends with CancelledError before anything is returned, so a caller that
// gets a result may touch the model.
template <typename T>
Task<Attempt<T>> attempt(Task<T> task, Executor& main)
{
    Attempt<T> result;
    try {
        result.value.emplace(co_await std::move(task));
    } catch (...) {
        result.error = std::current_exception();
    }
    co_await resumeOn(main);
    co_return result;
}

// The same for a call without a value: its error, or none.
Task<std::exception_ptr> attemptVoid(Task<void> task, Executor& main);

// The French text shown for an error of the account work. A transfer that failed reads as its kind
// (no connection, time-out, ...), never as the platform's English text with the address.
std::string describeAccountError(std::exception_ptr const& error);

// The text of a catalog key in the interface language of the current locale.
std::string accountCatalogText(std::string_view key);

// Deletes a keychain item; a keychain that refuses is not the caller's concern at that point.
void deleteKeychainItemQuietly(KeychainValueStore& keychain, std::string_view account);

} // namespace lumora::detail
