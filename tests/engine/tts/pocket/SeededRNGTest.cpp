/*
 * Checks a seeded random generator against fixed numbers: first the state it derives from a seed,
 * then the outputs it steps through from a known state. Splitting the two shows whether a mismatch
 * lies in the seeding or in the stepping. The last test drives it through a standard distribution,
 * which is how equal seeds must lead to equal samples.
 */
#include "engine/tts/pocket/SeededRNG.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace velquor {
namespace {

using Words = std::array<std::uint64_t, 4>;

struct RngSeedingRow {
    char const* name;
    std::uint64_t seed;
    Words splitMix; // the first four outputs of SplitMix64 started at the seed
};

// Seed 0 and 1477776061723855037 carry SplitMix64's published outputs; 1 and 2^64-1 check the wrapping arithmetic.
RngSeedingRow const seedings[] = {
    { "zero", 0, { 16294208416658607535ULL, 7960286522194355700ULL, 487617019471545679ULL, 17909611376780542444ULL } },
    { "published", 1477776061723855037ULL,
        { 1985237415132408290ULL, 2979275885539914483ULL, 13511426838097143398ULL, 8488337342461049707ULL } },
    { "one", 1, { 10451216379200822465ULL, 13757245211066428519ULL, 17911839290282890590ULL, 8196980753821780235ULL } },
    { "largest", std::numeric_limits<std::uint64_t>::max(),
        { 16490336266968443936ULL, 16834447057089888969ULL, 4048727598324417001ULL, 7862637804313477842ULL } },
};

TEST(SeededRng, SeedsWithTheFirstFourSplitMix64Outputs)
{
    for (auto const& row : seedings) {
        SCOPED_TRACE(row.name);
        // The state is read before any draw, because drawing a value changes it.
        EXPECT_EQ(SeededRNG(row.seed).state(), row.splitMix);
    }
}

TEST(SeededRng, StepsAsPublishedXoshiro256StarStar)
{
    auto generator = SeededRNG::fromStateForTesting({ 1, 2, 3, 4 });
    std::vector<std::uint64_t> const expected { 11520ULL, 0ULL, 1509978240ULL, 1215971899390074240ULL,
        1216172134540287360ULL, 607988272756665600ULL, 16172922978634559625ULL, 8476171486693032832ULL,
        10595114339597558777ULL, 2904607092377533576ULL };
    for (auto value : expected) {
        // By hand, the first output is rotl(2 × 5, 7) × 9 = 1280 × 9 = 11520. The step then turns
        // the second word into 2 ^ (3 ^ 1) = 0, so the next output is 0.
        EXPECT_EQ(generator.next(), value);
    }
}

TEST(SeededRng, OneSeedGivesOneSequenceThroughTheStandardDistributions)
{
    SeededRNG first(42);
    SeededRNG second(42);
    std::uniform_real_distribution<float> unit;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(unit(first), unit(second));
    }
    EXPECT_NE(SeededRNG(42).next(), SeededRNG(43).next());
}

} // namespace
} // namespace velquor
