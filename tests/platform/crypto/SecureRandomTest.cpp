#include "platform/crypto/SecureRandom.hpp"

#include <gtest/gtest.h>

namespace lumora::crypto {
namespace {

TEST(SecureRandom, GivesTheAskedLengthAndFreshBytes)
{
    EXPECT_TRUE(secureRandomBytes(0).empty());
    auto first = secureRandomBytes(32);
    auto second = secureRandomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    // Equal draws of 256 bits would mean the generator is broken.
    EXPECT_NE(first, second);
}

} // namespace
} // namespace lumora::crypto
