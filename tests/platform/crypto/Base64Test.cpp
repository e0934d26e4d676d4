/*
 * Checks Base64 conversion in a padded standard form, an unpadded URL form and a lenient decoding
 * form. The strict decoders must refuse text that is not exactly canonical, while the lenient one
 * drops foreign characters first and still throws when the kept symbols do not end cleanly on a
 * byte. Good inputs sit in tables inside the tests; bad strict inputs reach one parameterized test
 * through BadText, whose flag picks the decoder.
 */
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/CryptoError.hpp"

#include <gtest/gtest.h>

namespace lumora::crypto {
namespace {

TEST(Base64, Rfc4648VectorsRoundTrip)
{
    std::pair<char const*, char const*> const vectors[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (auto const& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(plain), encoded);
        EXPECT_EQ(Base64::decode(encoded), plain);
        std::string unpadded(encoded);
        // For the empty row find_last_not_of gives npos, and adding 1 wraps to 0, so erase(0) does
        // nothing; "Zg==" gives 1 + 1 and keeps "Zg".
        unpadded.erase(unpadded.find_last_not_of('=') + 1);
        EXPECT_EQ(Base64::encodeURL(plain), unpadded);
        EXPECT_EQ(Base64::decodeURL(unpadded), plain);
    }
}

TEST(Base64, AlphabetsDifferOnlyInTheLastTwoSymbols)
{
    // The length is explicit because the last byte is NUL. The first three bytes split into the
    // six-bit values 62, 63, 62, 63.
    std::string const bytes("\xfb\xff\xbf\x00", 4);
    EXPECT_EQ(Base64::encode(bytes), "+/+/AA==");
    EXPECT_EQ(Base64::encodeURL(bytes), "-_-_AA");
    EXPECT_EQ(Base64::decode("+/+/AA=="), bytes);
    EXPECT_EQ(Base64::decodeURL("-_-_AA"), bytes);
}

TEST(Base64, LenientDecodingSkipsWhatLiesOutsideTheAlphabet)
{
    struct Row {
        char const* name;
        char const* text;
        std::string bytes;
    };
    for (auto const& row : {
             Row { "strict", "Zm9vYmE=", "fooba" },
             Row { "noPadding", "Zm9vYmE", "fooba" },
             Row { "linesAndSpaces", " Zm9v\r\nYmFy\n", "foobar" },
             Row { "urlSymbolsAndPunctuation", "Zm-9v_Y!mE*", "fooba" },
             Row { "paddingInside", "QUJD==REVG", "ABCDEF" },
             Row { "nothingKept", " \n==", "" },
         }) {
        EXPECT_EQ(Base64::decodeIgnoringUnknown(row.text), row.bytes) << row.name;
    }
    // "Zm9vY" and "Z" leave one symbol over, six bits that cannot fill a byte; "Zh" fills one byte
    // but leaves the bits 0001, which must be zero.
    for (char const* bad : { "Zm9vY", "Z\n===", "Zh" }) {
        EXPECT_THROW(Base64::decodeIgnoringUnknown(bad), CryptoError) << bad;
    }
}

struct BadText {
    char const* name;
    char const* text;
    bool url;
};

class Base64Rejects : public ::testing::TestWithParam<BadText> { };

TEST_P(Base64Rejects, WithInvalidBase64)
{
    auto const& bad = GetParam();
    try {
        bad.url ? Base64::decodeURL(bad.text) : Base64::decode(bad.text);
        ADD_FAILURE() << "decoded \"" << bad.text << "\"";
    } catch (CryptoError const& error) {
        EXPECT_EQ(error.kind(), CryptoError::Kind::invalidBase64);
    }
}

// "-_8=" has correct padding and no stray bits, so only its alphabet can fail it. The names become
// test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Strict, Base64Rejects,
    ::testing::Values(BadText { "missingPadding", "Zg", false }, BadText { "shortPadding", "Zg=", false },
        BadText { "tooMuchPadding", "Z===", false }, BadText { "paddingInside", "Zg==Zm9v", false },
        BadText { "allPadding", "====", false }, BadText { "newline", "Zm9v\n", false },
        BadText { "space", "Zm 9v", false }, BadText { "strayBits", "Zh==", false },
        BadText { "urlAlphabet", "-_8=", false }, BadText { "urlPadded", "Zg==", true },
        BadText { "urlStandardAlphabet", "+/8", true }, BadText { "urlLengthOneMod4", "Zm9vY", true },
        BadText { "urlStrayBits", "Zh", true }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::crypto
