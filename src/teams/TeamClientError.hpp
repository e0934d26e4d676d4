#pragma once

#include <exception>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// A failure of the team client, with its French description.
class TeamClientError : public std::exception, public ComponentError {
public:
    enum class Kind {
        unavailable, // no valid backend address, or a status outside 200 to 299
        unauthenticated, // no stored session, or one that does not decode
    };

    explicit TeamClientError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    char const* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(TeamClientError const& a, TeamClientError const& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
    std::string description_;
};

} // namespace lumora
