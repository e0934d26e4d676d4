#include "account/detail/AccountFlow.hpp"

#include "account/KeychainValueStore.hpp"
#include "account/SupabaseAuthError.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "platform/json/JsonDecodeError.hpp"

namespace lumora::detail {

Task<std::exception_ptr> attemptVoid(Task<void> task, Executor& main)
{
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_await resumeOn(main);
    co_return error;
}

std::string accountCatalogText(std::string_view key)
{
    return localizedText(key, uiLanguageCode());
}

std::string describeAccountError(std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (SupabaseAuthError const& authError) {
        return authError.errorDescription([](std::string_view key) { return accountCatalogText(key); });
    } catch (std::exception const& other) {
        return other.what();
    } catch (...) {
        return "Une erreur inattendue est survenue.";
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

std::string loadFailureText(std::string_view label, std::exception_ptr const& error)
{
    try {
        std::rethrow_exception(error);
    } catch (json::JsonDecodeError const&) {
        return "Le service a renvoyé une réponse inattendue en chargeant " + std::string(label)
            + ". Réessayez ; si cela persiste, signalez-le avec cette phrase.";
    } catch (std::exception const& other) {
        return other.what();
    } catch (...) {
        return "Impossible de charger " + std::string(label) + ".";
    }
}

} // namespace lumora::detail
