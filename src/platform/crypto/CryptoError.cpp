/*
 * Builds the error's message from the kind's name and the detail, as in "invalidKey: ...", and
 * supplies those names.
 */
#include "platform/crypto/CryptoError.hpp"

namespace lumora::crypto {

// The base class is initialised first, so the message copies `detail` before the member takes it
// by move.
CryptoError::CryptoError(Kind kind, std::string detail)
    : std::runtime_error(std::string(toString(kind)) + ": " + detail)
    , kind_(kind)
    , detail_(std::move(detail))
{
}

std::string_view toString(CryptoError::Kind kind)
{
    switch (kind) {
    case CryptoError::Kind::invalidBase64:
        return "invalidBase64";
    case CryptoError::Kind::invalidKey:
        return "invalidKey";
    case CryptoError::Kind::randomUnavailable:
        return "randomUnavailable";
    case CryptoError::Kind::library:
        return "library";
    }
    return "unknown";
}

} // namespace lumora::crypto
