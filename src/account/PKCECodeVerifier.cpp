/*
 * Makes the random verifier of a sign-on attempt and derives the challenge from it.
 */
#include "account/PKCECodeVerifier.hpp"

#include "platform/crypto/Base64.hpp"
#include "platform/crypto/SecureRandom.hpp"
#include "platform/crypto/Sha256.hpp"

namespace lumora {

std::string PKCECodeVerifier::make() { return crypto::Base64::encodeURL(crypto::secureRandomBytes(32)); }

std::string PKCECodeVerifier::challenge(std::string_view verifier)
{
    auto digest = crypto::Sha256::digest(verifier);
    // The raw digest bytes are encoded, not a hexadecimal form, so 32 bytes give 43 characters.
    return crypto::Base64::encodeURL(std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()));
}

} // namespace lumora
