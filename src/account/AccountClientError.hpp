#pragma once

#include <exception>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// A failure of the account snapshot client, described in the interface language.
class AccountClientError : public std::exception, public ComponentError {
public:
    enum class Kind {
        unavailable, // no valid backend address, or a failed status
        unauthenticated, // no stored session, or one that does not decode
        emailNotConfirmed, // status 403 with the code "email_not_confirmed"
    };

    explicit AccountClientError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    char const* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(AccountClientError const& a, AccountClientError const& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
    std::string description_;
};

} // namespace lumora
