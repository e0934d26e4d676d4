#pragma once

#include "runtime/ComponentError.hpp"

#include <exception>
#include <string>

namespace lumora {

// A failure of the personal sync client, with the description shown to the user in the interface language.
class PersonalSyncClientError : public std::exception, public ComponentError {
public:
    enum class Kind {
        unauthenticated, // no usable backend address or session, or a 401
        unavailable, // no answer, a status other than 2xx, 401 or 409, or a pull the client refuses
        superseded, // a 409: the backend holds a newer state
    };

    explicit PersonalSyncClientError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    char const* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(PersonalSyncClientError const& a, PersonalSyncClientError const& b)
    {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
    std::string description_;
};

} // namespace lumora
