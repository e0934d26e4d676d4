#pragma once

#include <memory>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace lumora::crypto {

// An Ed25519 public key for checking signatures (RFC 8032). Immutable; safe to share between threads.
class Ed25519PublicKey {
public:
    static constexpr std::size_t rawKeyBytes = 32;

    // Throws CryptoError (invalidKey) unless `rawKey` is a valid 32-byte key.
    static Ed25519PublicKey fromRawBytes(std::string_view rawKey);

    // False for a signature that does not verify, of any length.
    bool isValidSignature(std::string_view signature, std::string_view message) const;

private:
    struct Deleter {
        void operator()(EVP_PKEY* key) const;
    };
    explicit Ed25519PublicKey(EVP_PKEY* key);
    std::shared_ptr<EVP_PKEY> key_;
};

} // namespace lumora::crypto
