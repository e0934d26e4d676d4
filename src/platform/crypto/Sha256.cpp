/*
 * Computes SHA-256 through an OpenSSL context that the object owns. The constructor starts a
 * computation, update() feeds it in order, and finish() returns the digest and starts the next
 * one. The one-shot helpers run that same sequence on a temporary object.
 */
#include "platform/crypto/Sha256.hpp"

#include "platform/crypto/CryptoError.hpp"

#include <openssl/evp.h>

namespace lumora::crypto {

void Sha256::Deleter::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256()
    : context_(EVP_MD_CTX_new())
{
    // If this throws, the context is still freed, because the member is already constructed.
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw CryptoError(CryptoError::Kind::library, "SHA-256 initialisation failed");
    }
}

// Moving hands over the context, so a moved-from object must be assigned again before it hashes
// anything.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes)
{
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
        throw CryptoError(CryptoError::Kind::library, "SHA-256 update failed");
    }
}

Sha256Digest Sha256::finish()
{
    Sha256Digest digest {};
    unsigned int length = 0;
    // The order matters: finalise, check that 32 bytes came out, then reinitialise the context for
    // reuse. A failed restart throws too, even though the digest was ready.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()
        || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw CryptoError(CryptoError::Kind::library, "SHA-256 finish failed");
    }
    return digest;
}

Sha256Digest Sha256::digest(std::string_view bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::string Sha256::hexDigest(std::string_view bytes) { return lowerCaseHex(digest(bytes)); }

std::string lowerCaseHex(std::span<std::uint8_t const> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // The high half goes first: 0xa7 becomes "a7".
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

} // namespace lumora::crypto
