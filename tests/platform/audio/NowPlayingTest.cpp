/*
 * Checks the text a now-playing page shows while a recording plays, stops, restarts or gives way
 * to another. The players, the executor and the page's model share one manual clock, so advancing
 * the executor moves the playback position and the page together without real waiting. Each test
 * hands a running player to the model and then reads the page's texts by their ids.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/AudioPlayer.hpp"
#include "platform/audio/NowPlaying.hpp"
#include "platform/audio/NowPlayingView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::audio {
namespace {

using namespace std::chrono_literals;

// A silent 16-bit mono WAV file of `seconds` at 8 kHz.
std::vector<std::uint8_t> nowPlayingWav(double seconds)
{
    // For 2.5 seconds this is 20000 samples; a fraction of a sample is dropped.
    auto const samples = static_cast<std::uint32_t>(seconds * 8000);
    std::vector<std::uint8_t> bytes;
    // Writes the low byte first, as WAV needs: 8000 in four bytes becomes 40 1F 00 00 in hex.
    auto const put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xff));
        }
    };
    bytes.insert(bytes.end(), { 'R', 'I', 'F', 'F' });
    // Counts what follows this field: 36 more header bytes and two bytes a sample, so 40036 for
    // 20000 samples in a file of 40044 bytes.
    put(36 + samples * 2, 4);
    bytes.insert(bytes.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2);
    put(8000, 4);
    // Bytes per second, 8000 samples of two bytes; the next field is the size of one frame.
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    bytes.insert(bytes.end(), { 'd', 'a', 't', 'a' });
    put(samples * 2, 4);
    bytes.resize(bytes.size() + samples * 2, 0);
    return bytes;
}

class NowPlayingPage : public ::testing::Test {
protected:
    std::shared_ptr<AudioPlayer> playing(double seconds)
    {
        std::shared_ptr<AudioPlayer> player = AudioPlayer::create(nowPlayingWav(seconds), clock);
        // Started before the model sees it, so `show` must pick up a player that is already
        // running.
        player->play();
        return player;
    }
    std::string shown(std::string const& id) { return page.byId(id).text(); }

    // The order of these members matters: each of the later ones is built from one declared before
    // it.
    ManualClock clock;
    MainExecutor executor { clock };
    NowPlaying nowPlaying { executor };
    ui::ViewGraph graph { NowPlayingView { &nowPlaying } };
    ui::Inspector page { graph, { 320, 160 } };
};

// Without a catalog in the page's environment, a text shows its key.
TEST_F(NowPlayingPage, ShowsTheRecordingItsTimeAndWhetherItPlaysAsTheClockMoves)
{
    EXPECT_TRUE(page.hasText("history.playback.none"));
    nowPlaying.show("A1B2.wav", playing(2.5));
    EXPECT_EQ(shown("now-playing-name"), "A1B2.wav");
    EXPECT_EQ(shown("now-playing-time"), "0:00 / 0:02");
    EXPECT_EQ(shown("now-playing-state"), "history.playback.playing");
    EXPECT_FALSE(page.hasText("history.playback.none"));

    executor.advance(1s);
    EXPECT_EQ(shown("now-playing-time"), "0:01 / 0:02");
    // Now at 2.4 seconds: the time already reads as the full length, but the recording has not
    // ended.
    executor.advance(1400ms);
    EXPECT_EQ(shown("now-playing-time"), "0:02 / 0:02");
    EXPECT_EQ(shown("now-playing-state"), "history.playback.playing");
    // Reaches 2.5 seconds, so the end must be noticed between two whole seconds.
    executor.advance(100ms);
    EXPECT_EQ(shown("now-playing-state"), "history.playback.stopped") << "marked stopped at its end";
    EXPECT_EQ(shown("now-playing-name"), "A1B2.wav");
}

TEST_F(NowPlayingPage, FollowsStopsAndRestartsOfTheShownPlayerOnly)
{
    auto const first = playing(5);
    nowPlaying.show("first.wav", first);
    executor.advance(1500ms);
    first->stop();
    EXPECT_EQ(shown("now-playing-state"), "history.playback.stopped") << "at once, not at the next second";
    EXPECT_EQ(shown("now-playing-time"), "0:00 / 0:05");
    first->play();
    executor.advance(2s);
    EXPECT_EQ(shown("now-playing-time"), "0:02 / 0:05");

    nowPlaying.show("second.wav", playing(3));
    // The first player was still running when it was replaced; its stop must leave the second
    // one's texts alone.
    first->stop();
    EXPECT_EQ(shown("now-playing-name"), "second.wav");
    EXPECT_EQ(shown("now-playing-state"), "history.playback.playing");
    executor.advance(3s);
    EXPECT_EQ(shown("now-playing-state"), "history.playback.stopped");
}

TEST(NowPlayingView, WritesWholeMinutesAndSeconds)
{
    EXPECT_EQ(NowPlayingView::timeText(0, 0), "0:00 / 0:00");
    // Fractions are cut, not rounded, so 59.99 stays at 59 and does not become a minute.
    EXPECT_EQ(NowPlayingView::timeText(59.99, 61), "0:59 / 1:01");
    // Minutes run on past an hour: 3605 seconds are 60 minutes and 5 seconds.
    EXPECT_EQ(NowPlayingView::timeText(3605, 7200), "60:05 / 120:00");
}

} // namespace
} // namespace lumora::audio
