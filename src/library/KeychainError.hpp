#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// A keychain item could not be written or deleted. The text shown to the user is the same whatever
// the status, the account or the operation; the context is for the caller and the log.
class KeychainError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { operationFailed };
    enum class Operation { save, remove };

    KeychainError(Operation operation, std::int32_t status, std::string account);

    Kind kind() const { return Kind::operationFailed; }
    Operation operation() const { return operation_; }
    std::int32_t status() const { return status_; }
    std::string const& account() const { return account_; }

private:
    Operation operation_;
    std::int32_t status_;
    std::string account_;
};

} // namespace lumora
