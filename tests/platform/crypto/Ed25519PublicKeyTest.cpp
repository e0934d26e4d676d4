/*
 * Checks Ed25519 signature verification against published vectors and against altered copies of
 * them. The hex constants are decoded once, during static initialization, and the tests only read
 * them. Two kinds of failure are kept apart: a signature that does not fit gives false, even when
 * its length is wrong, while a key of the wrong length throws CryptoError.
 */
#include "platform/crypto/Ed25519PublicKey.hpp"
#include "platform/crypto/CryptoError.hpp"

#include <gtest/gtest.h>

namespace lumora::crypto {
namespace {

std::string fromHex(std::string_view hex)
{
    std::string bytes;
    // Takes two digits per byte, so "72" becomes the single byte 0x72. The bound i + 1 < size
    // drops an odd last digit instead of reading past the end.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// RFC 8032, section 7.1, tests 1 and 2.
std::string const key1 = fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
std::string const signature1 = fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33ba"
                                       "cc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
std::string const key2 = fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
std::string const message2 = fromHex("72");
std::string const signature2 = fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996"
                                       "e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");

// Works on its own copy, so the shared constants stay intact. Flipping the lowest bit always
// changes the byte, 0x72 to 0x73 for instance; at must be below the size.
std::string flipped(std::string bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

TEST(Ed25519PublicKey, VerifiesTheReferenceSignatures)
{
    EXPECT_TRUE(Ed25519PublicKey::fromRawBytes(key1).isValidSignature(signature1, ""));
    EXPECT_TRUE(Ed25519PublicKey::fromRawBytes(key2).isValidSignature(signature2, message2));
}

TEST(Ed25519PublicKey, RejectsAnythingButTheSignedBytes)
{
    auto key = Ed25519PublicKey::fromRawBytes(key2);
    struct Case {
        char const* name;
        std::string signature;
        std::string message;
    };
    for (auto const& c : {
             Case { "changed message", signature2, flipped(message2, 0) },
             Case { "longer message", signature2, message2 + "x" },
             Case { "changed signature", flipped(signature2, 10), message2 },
             Case { "truncated signature", signature2.substr(0, 63), message2 },
             Case { "empty signature", "", message2 },
             Case { "other key's signature", signature1, message2 },
         }) {
        EXPECT_FALSE(key.isValidSignature(c.signature, c.message)) << c.name;
    }
}

TEST(Ed25519PublicKey, KeyOfWrongLengthIsInvalidKey)
{
    // The lengths are 0, 31 and 33, so both neighbours of the required 32 bytes are covered.
    for (auto const& raw : { std::string(), key1.substr(0, 31), key1 + "x" }) {
        try {
            Ed25519PublicKey::fromRawBytes(raw);
            ADD_FAILURE() << "accepted a key of " << raw.size() << " bytes";
        } catch (CryptoError const& error) {
            EXPECT_EQ(error.kind(), CryptoError::Kind::invalidKey);
        }
    }
}

} // namespace
} // namespace lumora::crypto
