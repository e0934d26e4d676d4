/*
 * Fills a string with random bytes from OpenSSL, throwing rather than returning a short or partly
 * filled result.
 */
#include "platform/crypto/SecureRandom.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

namespace lumora::crypto {

std::string secureRandomBytes(std::size_t count)
{
    // RAND_bytes takes its length as an int, so a larger count would be mangled by the cast below.
    if (count > static_cast<std::size_t>(INT_MAX)) {
        throw CryptoError(CryptoError::Kind::randomUnavailable, "request of " + std::to_string(count) + " bytes");
    }
    std::string bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        ERR_clear_error();
        throw CryptoError(CryptoError::Kind::randomUnavailable, "the generator is not seeded");
    }
    return bytes;
}

} // namespace lumora::crypto
