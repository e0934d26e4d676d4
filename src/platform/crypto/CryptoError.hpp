/*
 * Defines the exception the crypto code throws: a kind for callers to branch on, a detail for the
 * reader, and what() joining the two.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/ComponentError.hpp"

namespace lumora::crypto {

class CryptoError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        invalidBase64,
        invalidKey,
        randomUnavailable,
        library, // OpenSSL failed where it should not
    };

    CryptoError(Kind kind, std::string detail);

    Kind kind() const { return kind_; }
    std::string const& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

std::string_view toString(CryptoError::Kind kind);

} // namespace lumora::crypto
