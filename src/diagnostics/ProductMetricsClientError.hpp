#pragma once

#include <exception>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// The backend did not accept a product-metrics upload: it answered with a status other than 204.
// Transport failures are net::HttpError and reach the caller as they come.
class ProductMetricsClientError : public std::exception, public ComponentError {
public:
    enum class Kind {
        badServerResponse,
    };

    ProductMetricsClientError(Kind kind, int status);

    Kind kind() const noexcept { return kind_; }
    // The status the backend answered.
    int status() const noexcept { return status_; }
    char const* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    int status_;
    std::string message_;
};

} // namespace lumora
