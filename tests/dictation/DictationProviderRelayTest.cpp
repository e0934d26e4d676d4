/*
 * Checks how captured audio is passed on and kept. Until its reset, the relay hands frames to a
 * recogniser and a shared buffer, counting speech bytes apart; the two stores must stop growing at
 * a fixed length.
 */
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dictation/CountingRecognizer.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationTakeoverAudio.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"

namespace lumora {
namespace {

using test::CountingRecognizer;

DictationAudioFrame relayFrame(std::size_t bytes, bool isSpeech)
{
    return { nullptr, PCMBytes(bytes, 1), std::nullopt, isSpeech };
}

TEST(DictationProviderRelay, FeedsEveryFrameButCountsOnlySpeechAndStopsFeedingAfterReset)
{
    DictationProviderRelay relay;
    CountingRecognizer recognizer;
    auto const buffer = std::make_shared<DictationTakeoverAudio>();
    relay.attach(&recognizer, buffer);

    relay.receive(relayFrame(640, true));
    relay.receive(relayFrame(320, false));
    // Both frames are fed, 640 + 320 = 960 bytes, but only the 640 bytes of speech are counted.
    EXPECT_EQ(recognizer.framesAndBytes(), std::make_pair(std::size_t { 2 }, std::size_t { 960 }));
    EXPECT_EQ(buffer->byteCount(), 960u);
    EXPECT_EQ(relay.speechBytes(), 640u);

    relay.reset();
    relay.receive(relayFrame(100, true));
    EXPECT_EQ(recognizer.framesAndBytes().first, 2u);
    EXPECT_EQ(buffer->byteCount(), 960u);
    // 100 and not 740: the reset also returns the count to zero.
    EXPECT_EQ(relay.speechBytes(), 100u) << "a late frame still counts its speech";
}

TEST(LocalAudioBufferStore, StopsGrowingAtFifteenMinutesOfAudio)
{
    LocalAudioBufferStore buffer;
    // One minute of audio: 16000 samples of 2 bytes for 60 seconds, 1,920,000 bytes. Sixteen are
    // offered, one more than fits.
    std::vector<std::uint8_t> const minute(16000 * 2 * 60, 7);
    for (int i = 0; i < 16; ++i) {
        buffer.append(minute);
    }
    EXPECT_EQ(buffer.byteCount(), LocalAudioBufferStore::maximumBytes);
    EXPECT_EQ(LocalAudioBufferStore::maximumBytes, 15u * minute.size());
}

TEST(DictationTakeoverAudio, StopsGrowingAtFifteenMinutesOfAudio)
{
    DictationTakeoverAudio buffer;
    DictationAudioFrame const minute { nullptr, PCMBytes(16000 * 2 * 60, 7), std::nullopt, true };
    for (int i = 0; i < 16; ++i) {
        buffer.append(minute);
    }
    EXPECT_EQ(buffer.byteCount(), 15u * minute.pcm16k.size());
    // The sixteenth frame was dropped whole, and taking the frames empties the buffer.
    EXPECT_EQ(buffer.takeAll().size(), 15u);
    EXPECT_EQ(buffer.byteCount(), 0u);
}

} // namespace
} // namespace lumora
