/*
 * Wraps an OpenSSL public key and checks Ed25519 signatures with it. A key is built from raw bytes
 * once, then used for any number of checks, each with a context of its own. A bad signature is an
 * ordinary false, while a failure to run the check throws.
 */
#include "platform/crypto/Ed25519PublicKey.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace lumora::crypto {

void Ed25519PublicKey::Deleter::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

// Takes ownership of `key`; copies of the object share it, and the last one frees it.
Ed25519PublicKey::Ed25519PublicKey(EVP_PKEY* key)
    : key_(key, Deleter {})
{
}

Ed25519PublicKey Ed25519PublicKey::fromRawBytes(std::string_view rawKey)
{
    if (rawKey.size() != rawKeyBytes) {
        throw CryptoError(
            CryptoError::Kind::invalidKey, "an Ed25519 public key has 32 bytes, not " + std::to_string(rawKey.size()));
    }
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<unsigned char const*>(rawKey.data()), rawKey.size());
    if (key == nullptr) {
        // OpenSSL queues errors per thread; clearing them keeps this failure from being mistaken
        // for a later call's.
        ERR_clear_error();
        throw CryptoError(CryptoError::Kind::invalidKey, "not a usable Ed25519 public key");
    }
    return Ed25519PublicKey(key);
}

bool Ed25519PublicKey::isValidSignature(std::string_view signature, std::string_view message) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context) {
        throw CryptoError(CryptoError::Kind::library, "out of memory");
    }
    // Ed25519 hashes internally, so no digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1) {
        ERR_clear_error();
        throw CryptoError(CryptoError::Kind::library, "Ed25519 verification could not start");
    }
    // The result is 1 for a match, 0 for a mismatch and possibly negative for other errors, so
    // anything but 1 counts as not valid.
    int result = EVP_DigestVerify(context.get(), reinterpret_cast<unsigned char const*>(signature.data()),
        signature.size(), reinterpret_cast<unsigned char const*>(message.data()), message.size());
    ERR_clear_error();
    return result == 1;
}

} // namespace lumora::crypto
