/*
 * Feeds energies and PCM frames to an EnergyVAD and checks when it reports speech. Speech starts
 * at 3 times the noise floor and continues at 1.8 times, and twelve quiet frames in a row end it.
 * The floor follows the quietest frame of each 40-frame window, so earlier frames change how later
 * ones are judged.
 */
#include "audio/EnergyVAD.hpp"

#include "PcmTestAudio.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The floor starts at 12, so the threshold is 3 × 12 = 36.
TEST(EnergyVADTest, StartThresholdAtTheMinimumFloor)
{
    EnergyVAD atThreshold;
    EXPECT_TRUE(atThreshold.processEnergy(36.0));
    EnergyVAD below;
    EXPECT_FALSE(below.processEnergy(35.9));
}

TEST(EnergyVADTest, SpeechSurvivesElevenQuietFramesAndEndsOnTheTwelfth)
{
    EnergyVAD vad;
    ASSERT_TRUE(vad.processEnergy(36.0));
    // 21.6 is 1.8 × 12, too low to start speech but enough to hold it without using up quiet
    // frames.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(vad.processEnergy(21.6)) << "continue threshold keeps speech, frame " << i;
    }
    for (int i = 0; i < 11; ++i) {
        EXPECT_TRUE(vad.processEnergy(21.5)) << "quiet frame " << i + 1;
    }
    EXPECT_FALSE(vad.processEnergy(21.5));
    EXPECT_FALSE(vad.isSpeaking);
    EXPECT_FALSE(vad.processEnergy(35.0)) << "restarting needs the start threshold again";
}

TEST(EnergyVADTest, FloorFollowsTheQuietestFrameOfEachWindow)
{
    EnergyVAD vad;
    for (int i = 0; i < 40; ++i) {
        vad.processEnergy(i == 7 ? 100.0 : 150.0);
    }
    EXPECT_DOUBLE_EQ(vad.noiseFloor, 100.0);
    // The loud frames had started speech. Clearing the flag makes the next frame face the start
    // threshold, 3 × 100 = 300, and not the lower one, 180.
    vad.isSpeaking = false;
    EXPECT_FALSE(vad.processEnergy(299.0));
    EXPECT_TRUE(vad.processEnergy(300.0));
    EXPECT_TRUE(vad.processEnergy(180.0));

    EnergyVAD silent;
    for (int i = 0; i < 40; ++i) {
        silent.processEnergy(0.0);
    }
    EXPECT_DOUBLE_EQ(silent.noiseFloor, 12.0) << "the floor never falls below 12";
}

// Over the first 40 frames the old floor of 12 makes the sound speech. The floor then becomes
// 1000, below whose continue threshold of 1800 each frame is quiet. Eleven more are tolerated,
// giving 40 + 11 = 51.
TEST(EnergyVADTest, SteadySoundCountsAsSpeechForItsFirst51Frames)
{
    EnergyVAD vad;
    auto const frame = test::constantEnergy(683, 1000);
    int speechFrames = 0;
    for (int i = 0; i < 200; ++i) {
        if (vad.process(frame)) {
            ++speechFrames;
            EXPECT_LT(i, 51);
        }
    }
    EXPECT_EQ(speechFrames, 51);
}

TEST(EnergyVADTest, EnergyOfEdgeFrames)
{
    EXPECT_EQ(EnergyVAD::energy({}), 0.0);
    std::vector<std::uint8_t> const oneByte { 0x7F };
    EXPECT_EQ(EnergyVAD::energy(oneByte), 0.0);
    std::vector<std::uint8_t> const extremes { 0x00, 0x80, 0xFF, 0x7F }; // -32768, 32767
    // The root mean square of the two samples. Squaring them as 16-bit integers would overflow.
    EXPECT_NEAR(EnergyVAD::energy(extremes), 32767.5, 0.01);

    EnergyVAD vad;
    ASSERT_TRUE(vad.processEnergy(50.0));
    EXPECT_TRUE(vad.process(oneByte)) << "an empty frame counts as quiet while speaking";
    EXPECT_EQ(vad.quietFrames, 1);
}

} // namespace
} // namespace lumora
