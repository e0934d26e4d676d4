/*
 * Makes an Ed25519 key pair in the constructor and signs payloads with it; the envelope signs the
 * payload's own bytes, then encodes payload and signature separately.
 */
#include "support/WhisperManifestSigner.hpp"

#include <stdexcept>

#include <openssl/evp.h>

#include "platform/crypto/Base64.hpp"

namespace lumora::test {

WhisperManifestSigner::WhisperManifestSigner()
    : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
{
    std::size_t length = 32;
    publicKey_.resize(length);
    // The null key is tested first, so a failed generation throws before OpenSSL reads the key.
    if (!key_
        || EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(publicKey_.data()), &length) != 1) {
        throw std::runtime_error("no Ed25519 key");
    }
}

std::string WhisperManifestSigner::sign(std::string const& payload) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // The digest stays null because Ed25519 hashes internally, and it signs in one call, not by
    // updates.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<unsigned char const*>(payload.data()), payload.size())
            != 1) {
        throw std::runtime_error("Ed25519 signing failed");
    }
    return signature;
}

std::string WhisperManifestSigner::envelope(std::string const& payload) const
{
    return nlohmann::json {
        { "payload", crypto::Base64::encode(payload) }, { "signature", crypto::Base64::encode(sign(payload)) }
    }.dump();
}

} // namespace lumora::test
