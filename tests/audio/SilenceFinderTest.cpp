/*
 * Checks that finding silences block by block gives the same ranges as one pass over the whole
 * signal. The block sizes cut the bytes inside samples, inside frames and on frame borders, so
 * whatever the finder carries from one append to the next is put to the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "audio/SilenceFinder.hpp"

namespace lumora {

// Stays outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup.
void PrintTo(SampleRange const& range, std::ostream* out) { *out << "[" << range.start << ", " << range.end << ")"; }

namespace {

// Loud noise with pauses of 0.2 s (under the detector's hang-over), 2.5 s and 4 s, ending in 3 s of silence; 16 kHz
// bytes.
std::vector<std::uint8_t> pausedSignal()
{
    std::vector<std::uint8_t> pcm;
    std::uint32_t noise = 1;
    auto add = [&](double seconds, bool loud) {
        for (int i = 0; i < static_cast<int>(seconds * 16000); ++i) {
            // A fixed seed and plain unsigned wrap-around give the same noise on every run, with
            // loud values from -6000 to 5999.
            noise = noise * 1664525U + 1013904223U;
            auto const value = loud ? static_cast<std::int16_t>(static_cast<int>(noise >> 16) % 12000 - 6000) : 0;
            pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
            pcm.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
        }
    };
    add(1.0, true);
    add(0.2, false);
    add(0.9, true);
    add(2.5, false);
    add(1.3, true);
    add(4.0, false);
    add(0.7, true);
    add(3.0, false);
    pcm.push_back(0x11); // a trailing odd byte
    return pcm;
}

struct BlockCase {
    char const* name;
    std::size_t blockBytes;
    friend void PrintTo(BlockCase const& c, std::ostream* out) { *out << c.name; }
};

class SilenceFinderBlocks : public testing::TestWithParam<BlockCase> { };

TEST_P(SilenceFinderBlocks, FindTheSilencesOfTheWholeSignal)
{
    auto const pcm = pausedSignal();
    auto const whole = silenceRanges(pcm, 16000, 2048);
    ASSERT_GE(whole.size(), 3U) << "the fixture holds the pauses";

    SilenceFinder finder(16000, 2048);
    for (std::size_t at = 0; at < pcm.size(); at += GetParam().blockBytes) {
        // The last block is cut to the bytes that remain.
        finder.append(std::span(pcm).subspan(at, std::min(GetParam().blockBytes, pcm.size() - at)));
    }
    EXPECT_EQ(finder.finish(), whole);
}

// A frame is 2048 samples, or 4096 bytes. The largest size exceeds the signal, so it makes a
// single append.
INSTANTIATE_TEST_SUITE_P(Sizes, SilenceFinderBlocks,
    testing::Values(BlockCase { "OddBytes", 3 }, BlockCase { "OneSampleShortOfAFrame", 4094 },
        BlockCase { "WholeFrames", 4096 }, BlockCase { "AFrameAndAByte", 4097 },
        BlockCase { "EverythingAtOnce", 1 << 24 }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
