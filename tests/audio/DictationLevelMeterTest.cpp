/*
 * Feeds PCM buffers to a DictationLevelMeter and checks the levels it publishes and when. A
 * buffer's loudest sample sets a target, and publications at least 0.05 s apart rise to it at once
 * or decay towards it by a factor of 0.82. A manual clock drives the executor that runs these
 * publications, so time moves only when a test advances it.
 */
#include "audio/DictationLevelMeter.hpp"

#include "PcmTestAudio.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using namespace std::chrono_literals;

class DictationLevelMeterTest : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    DictationLevelMeter meter { main, clock };
    std::vector<double> published;
    // Declared last, so it is destroyed before the meter it listens to and the vector its callback
    // fills.
    ui::Connection connection;

    void SetUp() override
    {
        connection = meter.level.changed().connect([this](double value) { published.push_back(value); });
    }

    void submitPeak(int amplitude) { meter.submit(test::constantEnergy(4, amplitude)); }
};

TEST_F(DictationLevelMeterTest, PeakMapping)
{
    struct Case {
        int loudest;
        double level;
    };
    // The pair 109 and 110 marks the edge of silence: the first still maps to 0, the next one just
    // above it.
    for (auto const& c : std::vector<Case> { { 109, 0.0 }, { 110, 0.0118 }, { 32767, 1.0 } }) {
        DictationLevelMeter fresh(main, clock);
        fresh.submit(test::constantEnergy(2, c.loudest));
        main.runUntilIdle();
        EXPECT_NEAR(*fresh.level, c.level, 0.0005) << c.loudest;
        fresh.reset();
        // Lets a publication that is still scheduled run while this meter exists, since it goes
        // out of scope at the end of the pass.
        main.advance(2s);
    }
    std::vector<std::uint8_t> const minimum { 0x00, 0x80 };
    DictationLevelMeter full(main, clock);
    full.submit(minimum);
    main.runUntilIdle();
    EXPECT_DOUBLE_EQ(*full.level, 1.0) << "-32768 counts as a full-scale peak";
    full.reset();
}

// At 0.82 a step the 24th value would be about 0.0085, so the tail is cut to zero instead of
// shrinking without end. The 24 steps take 1.2 s, and the rest of the 5 s must add nothing.
TEST_F(DictationLevelMeterTest, DecaysToZeroAtThe24thPublicationThenStops)
{
    submitPeak(32767);
    main.runUntilIdle();
    ASSERT_EQ(published, std::vector<double> { 1.0 });
    main.advance(5s);
    ASSERT_EQ(published.size(), 1U + 24U) << "the 24th publication after the audio stopped reaches 0";
    EXPECT_NEAR(published[1], 0.82, 1e-12);
    EXPECT_GT(published[23], 0.0);
    EXPECT_EQ(published[24], 0.0);
    EXPECT_EQ(clock.uptime(), 5s);
}

TEST_F(DictationLevelMeterTest, BuffersBetweenPublicationsFoldIntoOne)
{
    submitPeak(32767);
    main.runUntilIdle(); // first publication at once
    main.advance(10ms);
    submitPeak(2000);
    main.advance(10ms);
    submitPeak(32767 / 2);
    main.runUntilIdle();
    EXPECT_EQ(published.size(), 1U) << "nothing published before 0.05 s have passed";
    // Completes the 50 ms since the first publication: 10 + 10 + 30.
    main.advance(30ms);
    ASSERT_EQ(published.size(), 2U);
    EXPECT_DOUBLE_EQ(published[1], 0.82) << "a lower target decays instead of dropping";
}

TEST_F(DictationLevelMeterTest, PublicationScheduledBeforeResetStillRuns)
{
    submitPeak(32767);
    main.runUntilIdle();
    submitPeak(100); // scheduled 0.05 s later
    // Clears the level but leaves the scheduled publication in place. The peak submitted next must
    // reach it, or the meter would stay at zero.
    meter.reset();
    EXPECT_EQ(*meter.level, 0.0);
    submitPeak(32767); // arrives after the reset, folded into the scheduled publication
    main.advance(50ms);
    EXPECT_EQ(*meter.level, 1.0);
}

// The wall clock is set back while the meter is idle: a meter paced by it would wait 1000 hours to publish.
TEST_F(DictationLevelMeterTest, PacingIgnoresWallClockChanges)
{
    submitPeak(32767);
    // Longer than the 1.2 s decay, so the meter is idle before the wall clock changes.
    main.advance(2s);
    ASSERT_EQ(*meter.level, 0.0);
    clock.setNow(clock.now() - std::chrono::hours(1000));
    submitPeak(32767);
    main.advance(1ms);
    EXPECT_EQ(*meter.level, 1.0);
}

} // namespace
} // namespace lumora
