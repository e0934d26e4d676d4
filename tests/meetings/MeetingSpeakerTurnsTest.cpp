/*
 * Checks the steps between a diarizer's raw output and a meeting's speakers: cleaning the turns,
 * cutting them into sample windows, numbering the speakers, and turning PCM bytes into samples and
 * separate channels. The first two and the sample conversion are table-driven through
 * parameterised suites, where a row's name becomes part of the test name. Times are in seconds
 * until the windowing step, which converts them to sample positions within the channel.
 */
#include "meetings/MeetingSpeakerTurns.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingChannelAudio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumora {
namespace {

using Turns = std::vector<MeetingSpeakerTurn>;
using Windows = std::vector<SpeakerTurnWindow>;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double turnNotANumber = std::numeric_limits<double>::quiet_NaN();

struct CleaningRow {
    // Becomes the test name's suffix, which GoogleTest limits to letters, digits and underscores
    // and requires to be unique within the suite.
    char const* name;
    Turns turns;
    Turns cleaned;
};

class SpeakerTurnCleaning : public testing::TestWithParam<CleaningRow> { };

TEST_P(SpeakerTurnCleaning, DropsShortAndBadTurnsSortsAndMergesOnlyTheLastTurn)
{
    EXPECT_EQ(cleanedSpeakerTurns(GetParam().turns), GetParam().cleaned);
}

// These rows pin the limits from both sides where they can: 0.5 s is too short but 0.6 s stays,
// and a gap of 0.7 s still merges. On an overlap the later end wins, so 1.0–4.5 and 4.0–5.0 give
// 1.0–5.0.
INSTANTIATE_TEST_SUITE_P(Meetings, SpeakerTurnCleaning,
    testing::Values(
        CleaningRow { "ShortDroppedHalfSecondGapMergedOtherSpeakerBetweenKeepsApart",
            { { "A", 0.0, 0.5 }, { "A", 1.0, 3.0 }, { "A", 3.5, 5.0 }, { "B", 5.2, 6.0 }, { "A", 6.5, 8.0 } },
            { { "A", 1.0, 5.0 }, { "B", 5.2, 6.0 }, { "A", 6.5, 8.0 } } },
        CleaningRow { "AGapOf0Point7Merges", { { "A", 0.0, 1.0 }, { "A", 1.7, 3.0 } }, { { "A", 0.0, 3.0 } } },
        CleaningRow { "ATurnOf0Point6Stays", { { "A", 1.0, 1.6 } }, { { "A", 1.0, 1.6 } } },
        CleaningRow { "ANegativeStartDrops", { { "A", -0.5, 2.0 }, { "B", 2.0, 3.0 } }, { { "B", 2.0, 3.0 } } },
        CleaningRow { "OutOfOrderTurnsAreSortedAndAnOverlapKeepsTheLaterEnd",
            { { "A", 4.0, 5.0 }, { "A", 1.0, 4.5 }, { "B", 0.0, 0.9 } }, { { "B", 0.0, 0.9 }, { "A", 1.0, 5.0 } } },
        CleaningRow { "NonFiniteTimesDrop",
            { { "A", turnNotANumber, 2.0 }, { "A", 0.0, infinity }, { "B", -infinity, 1.0 },
                { "B", 1.0, turnNotANumber }, { "C", 2.0, 3.0 } },
            { { "C", 2.0, 3.0 } } },
        CleaningRow { "NothingGivesNothing", {}, {} }),
    [](auto const& info) { return std::string(info.param.name); });

struct WindowRow {
    char const* name;
    Turns turns;
    std::int64_t sampleCount;
    std::int64_t sampleRate;
    // The longest window in seconds. A longer turn is split into consecutive windows with the same
    // key, without a gap or overlap between them.
    std::int64_t maxSeconds;
    Windows windows;
};

class SpeakerTurnWindowing : public testing::TestWithParam<WindowRow> { };

TEST_P(SpeakerTurnWindowing, CutsEachTurnWithinTheChannel)
{
    auto const& row = GetParam();
    EXPECT_EQ(speakerTurnWindows(row.turns, row.sampleCount, row.sampleRate, row.maxSeconds), row.windows);
}

// One hour of samples at 16 kHz, long enough that the channel's end does not cut the turns that
// use it.
constexpr std::int64_t hour = 3600 * 16000;

// The long turn covers 990 s, so it gives one window of 840 s and one of the remaining 150 s.
// Times such as 1e300 must be clamped before they become 64-bit integers, because converting an
// out-of-range double is undefined behaviour in C++. Windows follow the order of the turns and may
// overlap.
INSTANTIATE_TEST_SUITE_P(Meetings, SpeakerTurnWindowing,
    testing::Values(WindowRow { "ALongTurnIsCutAt840Seconds", { { "1", 10, 1000 } }, hour, 16000, 840,
                        { { "1", 10 * 16000, 850 * 16000 }, { "1", 850 * 16000, 1000 * 16000 } } },
        WindowRow { "ATurnPastTheEndIsCutThere", { { "1", 1, 5 } }, 3 * 16000, 16000, 840, { { "1", 16000, 48000 } } },
        WindowRow { "ATurnBeyondTheEndGivesNothing", { { "1", 4, 5 }, { "2", 1, 2 } }, 3 * 16000, 16000, 840,
            { { "2", 16000, 32000 } } },
        WindowRow { "NoLongestWindow", { { "1", 0, 2 } }, hour, 16000, 0, {} },
        WindowRow { "NoSampleRate", { { "1", 0, 2 } }, hour, 0, 840, {} },
        WindowRow { "NoSamples", { { "1", 0, 2 } }, 0, 16000, 840, {} },
        WindowRow { "TimesBeyond64BitsAreClampedNotConverted", { { "1", 1e300, infinity }, { "2", -1e300, 1 } }, hour,
            16000, 840, { { "2", 0, 16000 } } },
        WindowRow { "TheRangeKeepsTheTurnOrder", { { "2", 0, 1 }, { "1", 0.5, 1.5 } }, hour, 16000, 840,
            { { "2", 0, 16000 }, { "1", 8000, 24000 } } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(MeetingSpeakerNumbering, EachNewKeyGetsTheNextNumberInOrderOfFirstAppearance)
{
    LanguageOverrideBox::shared().setStored("fr");
    auto const numbered = numberedMeetingSpeakers({ "3", "1", "3", "2" }, 1);
    // Cleared as soon as the labels are made and before the first ASSERT, which would leave the
    // test early and keep the override for later tests.
    LanguageOverrideBox::shared().setStored(std::nullopt);

    ASSERT_EQ(numbered.speakers.size(), 3U);
    std::vector<std::string> labels;
    for (auto const& speaker : numbered.speakers) {
        labels.push_back(speaker.label);
        EXPECT_FALSE(speaker.isLocalUser);
        EXPECT_FALSE(speaker.displayName);
    }
    EXPECT_EQ(labels, (std::vector<std::string> { "Intervenant 1", "Intervenant 2", "Intervenant 3" }));
    // The second "3" adds no speaker; the key keeps the number and ID from its first appearance.
    EXPECT_EQ(numbered.idsByKey.at("3"), numbered.speakers[0].id);
    EXPECT_EQ(numbered.idsByKey.at("1"), numbered.speakers[1].id);
    EXPECT_EQ(numbered.idsByKey.at("2"), numbered.speakers[2].id);
    EXPECT_NE(numbered.speakers[0].id, numbered.speakers[1].id);

    auto const later = numberedMeetingSpeakers({ "9" }, 4);
    // The override is gone by now, so only the final digit is compared and not the word before it.
    EXPECT_EQ(later.speakers.at(0).label.substr(later.speakers.at(0).label.size() - 1), "4");
}

struct ConversionRow {
    char const* name;
    // Little-endian samples: 0x00 0x40 is 16384, and 16384 / 32768 gives 0.5.
    PCMBytes bytes;
    std::vector<float> samples;
};

class PCM16Conversion : public testing::TestWithParam<ConversionRow> { };

TEST_P(PCM16Conversion, ScalesBy2ToTheMinus15AndDropsAnOddByte)
{
    PCM16SampleSource const source(MeetingChannel::inMemory(GetParam().bytes));
    ASSERT_EQ(source.sampleCount(), static_cast<std::int64_t>(GetParam().samples.size()));
    // One slot more than there are samples, filled with a value no converted sample can have. The
    // copy below asks for that extra slot too, so the source has to stop at its own end.
    std::vector<float> copied(GetParam().samples.size() + 1, 7.0F);
    source.copySamples(copied.data(), 0, static_cast<std::int64_t>(copied.size()));
    EXPECT_EQ(copied.back(), 7.0F) << "a slot past the end stays untouched";
    copied.pop_back();
    EXPECT_EQ(copied, GetParam().samples);
}

INSTANTIATE_TEST_SUITE_P(Meetings, PCM16Conversion,
    testing::Values(ConversionRow { "MostNegative", { 0x00, 0x80 }, { -1.0F } },
        ConversionRow { "MostPositive", { 0xFF, 0x7F }, { 32767.0F / 32768.0F } },
        ConversionRow { "ThreeBytesOneSample", { 0x00, 0x40, 0x12 }, { 0.5F } },
        ConversionRow { "OneByteNothing", { 0x12 }, {} }),
    [](auto const& info) { return std::string(info.param.name); });

// A stereo frame is four bytes, so ten bytes give two frames and leave two over. The next three
// bytes follow those two: 9 to 12 make a frame and 13 waits. Output is appended to the channels,
// not replaced.
TEST(SplitInterleavedPCM16, StereoTakesWholeFramesAndCarriesTheRestToTheNextBlock)
{
    PCMBytes remainder;
    std::vector<PCMBytes> channels(2);
    splitInterleavedPCM16(PCMBytes { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 2, remainder, channels);
    EXPECT_EQ(channels[0], (PCMBytes { 1, 2, 5, 6 }));
    EXPECT_EQ(channels[1], (PCMBytes { 3, 4, 7, 8 }));
    EXPECT_EQ(remainder, (PCMBytes { 9, 10 }));

    splitInterleavedPCM16(PCMBytes { 11, 12, 13 }, 2, remainder, channels);
    EXPECT_EQ(channels[0], (PCMBytes { 1, 2, 5, 6, 9, 10 }));
    EXPECT_EQ(channels[1], (PCMBytes { 3, 4, 7, 8, 11, 12 }));
    EXPECT_EQ(remainder, (PCMBytes { 13 }));

    // With a single channel there is nothing to separate: the block passes through whole, odd byte
    // included, and the remainder is neither read nor changed.
    PCMBytes untouched { 42 };
    std::vector<PCMBytes> mono(1);
    splitInterleavedPCM16(PCMBytes { 1, 2, 3 }, 1, untouched, mono);
    EXPECT_EQ(mono[0], (PCMBytes { 1, 2, 3 }));
    EXPECT_EQ(untouched, (PCMBytes { 42 }));
}

} // namespace
} // namespace lumora
