#pragma once

#include <string>
#include <string_view>

namespace lumora {

// The keychain account that keeps the verifier of a single sign-on attempt until its callback.
inline constexpr std::string_view pkceVerifierKeychainAccount = "supabase-pkce-verifier";

// Proof key for a code exchange: each single sign-on attempt makes a fresh verifier, sends its
// challenge, and later sends the verifier itself with the returned code. Secrets: never logged.
struct PKCECodeVerifier {
    // 32 random bytes in base64url without padding (43 characters). Throws crypto::CryptoError.
    static std::string make();
    // The S256 challenge: base64url (no padding) of the SHA-256 of the verifier's text.
    static std::string challenge(std::string_view verifier);
    // The method name sent beside the challenge.
    static constexpr std::string_view challengeMethod = "s256";
};

} // namespace lumora
