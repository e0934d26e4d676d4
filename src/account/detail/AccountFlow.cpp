/*
 * Supports the account operations with three things: bringing a call's outcome back to the main
 * executor, turning a caught error into text for the user, and deleting keychain items without
 * raising ordinary failures. Errors travel as exception_ptr from the awaited call to
 * describeAccountError, which rethrows them to find their type.
 */
#include "account/detail/AccountFlow.hpp"

#include "account/KeychainValueStore.hpp"
#include "account/SupabaseAuthError.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "platform/net/HttpError.hpp"

namespace lumora::detail {
namespace {

// Several kinds share a key: both redirect refusals read as one text, and malformed requests read
// like a general transport failure.
std::string_view transportFailureKey(net::HttpError::Kind kind)
{
    using Kind = net::HttpError::Kind;
    switch (kind) {
    case Kind::cannotConnect:
        return "error.network.cannotConnect";
    case Kind::nameNotResolved:
        return "error.network.nameNotResolved";
    case Kind::timedOut:
        return "error.network.timedOut";
    case Kind::tlsFailure:
        return "error.network.tlsFailure";
    case Kind::cancelled:
        return "error.network.cancelled";
    case Kind::insecureRedirect:
    case Kind::tooManyRedirects:
        return "error.network.redirectRefused";
    case Kind::refusedAddress:
        return "error.network.addressRefused";
    case Kind::tooLarge:
        return "error.network.tooLarge";
    case Kind::invalidURL:
    case Kind::invalidRequest:
    case Kind::invalidConfiguration:
    case Kind::transport:
        return "error.network.failed";
    }
    // Reached only by a value outside the listed kinds; the switch has no default, so compilers
    // can warn when a new kind is left out.
    return "error.network.failed";
}

} // namespace

Task<std::exception_ptr> attemptVoid(Task<void> task, Executor& main)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // Placed after the handler because C++ forbids co_await inside a catch block. Being outside
    // the try, a cancellation thrown here leaves the coroutine instead of being returned as the
    // call's error.
    co_await resumeOn(main);
    co_return error;
}

std::string accountCatalogText(std::string_view key) { return localizedText(key, uiLanguageCode()); }

// The pointer must not be null, since rethrowing a null exception_ptr is undefined; test the
// result of attemptVoid before passing it here.
std::string describeAccountError(std::exception_ptr const& error)
{
    try {
        // The specific handlers come before std::exception, which would otherwise catch a
        // SupabaseAuthError first and show what() with its bare catalog keys.
        std::rethrow_exception(error);
    } catch (SupabaseAuthError const& authError) {
        return authError.errorDescription([](std::string_view key) { return accountCatalogText(key); });
    } catch (net::HttpError const& transport) {
        return accountCatalogText(transportFailureKey(transport.kind()));
    } catch (std::exception const& other) {
        return other.what();
    } catch (...) {
        return accountCatalogText("error.unexpected");
    }
}

void deleteKeychainItemQuietly(KeychainValueStore& keychain, std::string_view account)
{
    try {
        keychain.deleteKeychainValue(account);
    } catch (std::exception const&) {
        // The store keeps its own account of what failed; the caller goes on signing out.
    }
}

} // namespace lumora::detail
