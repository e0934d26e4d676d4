/*
 * Pins down where silence ranges begin and end, using signals of constant energy whose borders can
 * be worked out by hand in frames of 2048 samples at 16 kHz.
 */
#include "audio/SilenceRanges.hpp"

#include "PcmTestAudio.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

constexpr int frameLength = 2048;

std::vector<std::uint8_t> pattern(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<std::uint8_t> bytes;
    for (auto [frames, amplitude] : runs) {
        test::appendConstantEnergy(bytes, frames * frameLength, amplitude);
    }
    return bytes;
}

struct SilenceCase {
    char const* name;
    std::vector<std::uint8_t> audio;
    std::vector<SampleRange> expected;
};

TEST(SilenceRangesTest, Table)
{
    // Silence counts from 11 frames after the sound stops and must last 4800 samples. A pause of
    // 13 frames leaves 2, or 4096 samples, which is too short; 14 leaves 3, from 21 * 2048 = 43008
    // to 24 * 2048 = 49152.
    std::vector<SilenceCase> const cases {
        { "empty", {}, {} },
        { "single byte", { 0x01 }, {} },
        { "short silence", test::constantEnergy(4799, 0), {} },
        { "silence of 0.3 s", test::constantEnergy(4800, 0), { { 0, 4800 } } },
        { "pause covered by hang-over", pattern({ { 10, 1000 }, { 11, 0 }, { 10, 1000 } }), {} },
        { "pause of 2 frames after hang-over", pattern({ { 10, 1000 }, { 13, 0 }, { 10, 1000 } }), {} },
        { "pause of 3 frames after hang-over", pattern({ { 10, 1000 }, { 14, 0 }, { 10, 1000 } }),
            { { 43008, 49152 } } },
        { "steady sound becomes background", pattern({ { 80, 1000 } }), { { 104448, 80 * frameLength } } },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(silenceRanges(c.audio, 16000, frameLength), c.expected) << c.name;
    }
}

TEST(SilenceRangesTest, TrailingSilenceEndsAtTheLastSample)
{
    auto audio = pattern({ { 10, 1000 } });
    // The extra 100 samples do not fill a frame, yet the range must include them and end at 61540.
    test::appendConstantEnergy(audio, 20 * frameLength + 100, 0);
    auto const total = static_cast<std::int64_t>(audio.size() / 2);
    auto const ranges = silenceRanges(audio, 16000, frameLength);
    ASSERT_EQ(ranges.size(), 1U);
    EXPECT_EQ(ranges[0], (SampleRange { (10 + 11) * frameLength, total }));
}

TEST(SilenceRangesTest, InvalidParametersYieldNothing)
{
    // Long enough to be a silence under valid parameters, so an empty result comes from the zero
    // rate or frame length.
    auto const audio = test::constantEnergy(10000, 0);
    EXPECT_TRUE(silenceRanges(audio, 0, frameLength).empty());
    EXPECT_TRUE(silenceRanges(audio, 16000, 0).empty());
}

} // namespace
} // namespace lumora
