/*
 * Drives the player with a WAV file built in memory, a manual clock and an output that merely
 * records its calls. Position and playing state are read after the clock is moved by hand, so the
 * tests need no device and no waiting. They also cover an output that refuses to start, a player
 * without an output, and bytes that are not a sound.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/AudioError.hpp"
#include "platform/audio/AudioPlayer.hpp"
#include "runtime/Clock.hpp"

namespace lumora::audio {
namespace {

using namespace std::chrono_literals;

// Lowest byte first: 16000 is 0x3E80, so four bytes come out as 80 3E 00 00. The size may be at
// most 4, as a shift by 32 bits is undefined.
void appendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xff));
    }
}

// A 16-bit mono WAV file of `samples` samples at 16 kHz.
std::vector<std::uint8_t> playerWav(std::uint32_t samples)
{
    std::vector<std::uint8_t> bytes { 'R', 'I', 'F', 'F' };
    // The size leaves out the first 8 bytes: a 44-byte header plus the samples, less 8. For 24000
    // samples that is 48036.
    appendLittleEndian(bytes, 36 + samples * 2, 4);
    bytes.insert(bytes.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    appendLittleEndian(bytes, 16, 4);
    appendLittleEndian(bytes, 1, 2); // PCM
    appendLittleEndian(bytes, 1, 2);
    appendLittleEndian(bytes, 16000, 4);
    // Bytes per second: 16000 frames of one 2-byte sample. This and the frame size after it must
    // change with the rate, channels or sample width.
    appendLittleEndian(bytes, 32000, 4);
    appendLittleEndian(bytes, 2, 2);
    appendLittleEndian(bytes, 16, 2);
    bytes.insert(bytes.end(), { 'd', 'a', 't', 'a' });
    appendLittleEndian(bytes, samples * 2, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // Alternates between 4096 and -4096, as 0xF000 is negative when read as a signed 16-bit
        // value.
        appendLittleEndian(bytes, i % 2 == 0 ? 0x1000 : 0xF000, 2);
    }
    return bytes;
}

struct RecordingOutput final : AudioOutput {
    std::vector<std::uint32_t> started; // frame counts
    int stops = 0;
    bool start(std::shared_ptr<AudioPCMBuffer const> sound) override
    {
        // Recorded before the answer is given, so a refused start is listed too.
        started.push_back(sound->frameLength());
        return !refuses;
    }
    bool refuses = false;
    void stop() override { ++stops; }
};

TEST(AudioPlayer, ASoundTheOutputRefusesIsNotPlaying)
{
    ManualClock clock;
    auto const output = std::make_shared<RecordingOutput>();
    output->refuses = true;
    auto const player = AudioPlayer::create(playerWav(24000), clock, output);
    EXPECT_FALSE(player->play());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTimeSeconds(), 0);
    output->refuses = false;
    EXPECT_TRUE(player->play()) << "a later start is tried again";
    EXPECT_TRUE(player->isPlaying());
}

TEST(AudioPlayer, PositionFollowsTheClockUntilTheEnd)
{
    ManualClock clock;
    auto const output = std::make_shared<RecordingOutput>();
    auto const player = AudioPlayer::create(playerWav(24000), clock, output);
    EXPECT_DOUBLE_EQ(player->durationSeconds(), 1.5);
    EXPECT_FALSE(player->isPlaying());

    ASSERT_TRUE(player->play());
    EXPECT_EQ(output->started, std::vector<std::uint32_t> { 24000 });
    clock.advance(500ms);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTimeSeconds(), 0.5);
    // Lands exactly on the 1.5 s duration, and the end itself already counts as not playing.
    clock.advance(1s);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTimeSeconds(), 1.5);

    player->play();
    clock.advance(200ms);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTimeSeconds(), 0);
    // The first play adds no stop; the play after the end adds one and the explicit stop the
    // other.
    EXPECT_EQ(output->stops, 2) << "a restart and a stop each end the sound on the device";
}

TEST(AudioPlayer, PlaysSilentlyWithoutOutputAndRefusesWhatIsNoSound)
{
    ManualClock clock;
    auto const player = AudioPlayer::create(playerWav(1600), clock);
    player->play();
    // The clock has not moved, so the 0.1 s sound is still at its beginning.
    EXPECT_TRUE(player->isPlaying());

    std::vector<std::uint8_t> const text { 'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o' };
    try {
        (void)AudioPlayer::create(text, clock);
        FAIL() << "text decoded as sound";
    } catch (AudioError const& error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::fileUnreadable);
    }
}

} // namespace
} // namespace lumora::audio
