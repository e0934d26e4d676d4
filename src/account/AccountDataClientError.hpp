#pragma once

#include <exception>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// A failure of the account data client, with its French description.
class AccountDataClientError : public std::exception, public ComponentError {
public:
    enum class Kind {
        server, // a failed status; carries the text to show
        cancelled, // the export's save panel was dismissed
        invalidConfirmation, // the deletion was not confirmed with "DELETE"
        unauthenticated, // no usable stored session, or status 401
        unavailable, // no usable backend address, or the service could not be reached
    };

    explicit AccountDataClientError(Kind kind, std::string serverMessage = {});

    Kind kind() const noexcept { return kind_; }
    char const* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(AccountDataClientError const& a, AccountDataClientError const& b)
    {
        return a.kind_ == b.kind_ && a.description_ == b.description_;
    }

private:
    Kind kind_;
    std::string description_;
};

} // namespace lumora
