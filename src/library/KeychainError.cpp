#include "library/KeychainError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

// Callers show what() as it is, so it carries the text in the person's language; the status and the
// account stay with the error for the log.
KeychainError::KeychainError(Operation operation, std::int32_t status, std::string account)
    : std::runtime_error(localizedText("keychain.error.operationFailed", uiLanguageCode()))
    , operation_(operation)
    , status_(status)
    , account_(std::move(account))
{
}

} // namespace lumora
