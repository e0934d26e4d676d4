/*
 * Decodes byte strings with detail::unicodeScalars and compares the whole list of code points, for
 * well-formed sequences of one to four bytes and for ill-formed ones.
 */
#include "engine/asr/detail/Utf8.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace velquor::utf8_scalars_test {
namespace {

struct ScalarsCase {
    char const* name;
    // Makes a failure name the row instead of dumping its raw bytes.
    friend void PrintTo(ScalarsCase const& row, std::ostream* out) { *out << row.name; }
    std::string bytes;
    std::vector<char32_t> scalars;
};

class Utf8Scalars : public testing::TestWithParam<ScalarsCase> { };

// Ill-formed input gives one U+FFFD per maximal subpart: a cut-short prefix of a valid sequence is one, every byte
// that can start no valid sequence is one of its own.
TEST_P(Utf8Scalars, OneReplacementPerMaximalIllFormedSubpart)
{
    EXPECT_EQ(detail::unicodeScalars(GetParam().bytes), GetParam().scalars);
}

// E2 82 begins a valid sequence and counts once; E0 80 does not, since E0 needs A0 to BF next, so
// each byte of E0 80 AF is replaced on its own. Literals are split before "a" because the hex
// escape would otherwise take it in as another digit.
INSTANTIATE_TEST_SUITE_P(Utf8, Utf8Scalars,
    testing::Values(ScalarsCase { "Ascii", "ok", { U'o', U'k' } },
        ScalarsCase { "TwoThreeAndFourBytes", "\xC3\xA9\xE2\x96\x81\xF0\x9F\x98\x80", { 0xE9, 0x2581, 0x1F600 } },
        ScalarsCase { "LoneLead", "\xC3", { 0xFFFD } },
        ScalarsCase { "CutThreeByteSequence",
            "\xE2\x82"
            "a",
            { 0xFFFD, U'a' } },
        ScalarsCase { "CutFourByteSequence", "\xF0\x9F\x98", { 0xFFFD } },
        ScalarsCase { "StrayContinuations", "\x80\xBF", { 0xFFFD, 0xFFFD } },
        ScalarsCase { "OverlongTwoBytes", "\xC0\xAF", { 0xFFFD, 0xFFFD } },
        ScalarsCase { "OverlongThreeBytes", "\xE0\x80\xAF", { 0xFFFD, 0xFFFD, 0xFFFD } },
        ScalarsCase { "Surrogate", "\xED\xA0\x80", { 0xFFFD, 0xFFFD, 0xFFFD } },
        ScalarsCase { "PastTheLastScalar", "\xF4\x90\x80\x80", { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
        ScalarsCase { "LeadNeverValid",
            "\xF5"
            "a",
            { 0xFFFD, U'a' } },
        ScalarsCase { "CutBeforeANewLead", "\xE2\x82\xC3\xA9", { 0xFFFD, 0xE9 } }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace velquor::utf8_scalars_test
