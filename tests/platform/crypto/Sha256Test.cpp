/*
 * Checks SHA-256 against known digests, both in one call and fed in pieces through update and
 * finish. The parameterized test runs each vector both ways and then calls finish again to see
 * that the object was reset. A separate test covers the raw digest bytes and input with an
 * embedded NUL.
 */
#include "platform/crypto/Sha256.hpp"

#include <gtest/gtest.h>

namespace lumora::crypto {
namespace {

struct DigestCase {
    char const* name;
    std::string input;
    char const* hex;
};

class Sha256KnownVectors : public ::testing::TestWithParam<DigestCase> { };

TEST_P(Sha256KnownVectors, OneShotAndPieceByPieceAgree)
{
    auto const& vector = GetParam();
    EXPECT_EQ(Sha256::hexDigest(vector.input), vector.hex);

    // Uneven pieces, and an empty one, must give the same digest.
    Sha256 hash;
    hash.update("");
    std::string_view rest = vector.input;
    // The piece size cycles 1, 2, 3, and min cuts the last one: the 56-byte vector goes in as nine
    // rounds of 6 bytes, then 1 and 1.
    for (std::size_t piece = 1; !rest.empty(); piece = piece % 3 + 1) {
        auto take = std::min(piece, rest.size());
        hash.update(rest.substr(0, take));
        rest.remove_prefix(take);
    }
    EXPECT_EQ(lowerCaseHex(hash.finish()), vector.hex);
    // After finish the object starts over.
    EXPECT_EQ(lowerCaseHex(hash.finish()), Sha256::hexDigest(""));
}

// The 56-byte message needs a second 64-byte block, because the padding bit and the 8-byte length
// no longer fit behind it.
INSTANTIATE_TEST_SUITE_P(Fips180, Sha256KnownVectors,
    ::testing::Values(DigestCase { "empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        DigestCase { "abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        DigestCase { "twoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Sha256, DigestBytesMatchHexAndBinaryInputIsHashedWhole)
{
    auto digest = Sha256::digest("abc");
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    // An embedded NUL is data, not an end of text.
    EXPECT_NE(Sha256::hexDigest(std::string("a\0b", 3)), Sha256::hexDigest("a"));
}

} // namespace
} // namespace lumora::crypto
