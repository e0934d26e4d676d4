#include "library/KeychainError.hpp"

namespace lumora {

KeychainError::KeychainError(Operation operation, std::int32_t status, std::string account)
    : std::runtime_error("Impossible d’enregistrer la session dans le Trousseau macOS.")
    , operation_(operation)
    , status_(status)
    , account_(std::move(account))
{
}

} // namespace lumora
