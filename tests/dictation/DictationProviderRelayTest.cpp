#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/SpeechRecognitionProvider.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;

// Counts what the capture thread hands over; the test waits for the byte count it expects.
class CountingRecognizer final : public SpeechRecognitionProvider {
public:
    std::string const& identifier() const override { return identifier_; }
    bool finalizesAfterStop() const override { return false; }
    DictationAudioFormats const& requiredAudioFormats() const override { return formats_; }
    std::exception_ptr audioUnavailableError() const override
    {
        return std::make_exception_ptr(std::runtime_error("microphone unavailable (counting recogniser)"));
    }
    void append(DictationAudioFrame const& frame) override
    {
        std::lock_guard lock(mutex_);
        ++frames_;
        bytes_ += frame.pcm16k.size();
        arrived_.notify_all();
    }
    void appendPCM16(PCMBytes const&) override { }
    void start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler) override { }
    void stop() override { }
    void cancel() override { }

    // Whether `bytes` arrived before a generous bound (a hung capture fails instead of blocking the suite).
    bool waitForBytes(std::size_t bytes)
    {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, 30s, [&] { return bytes_ >= bytes; });
    }
    std::pair<std::size_t, std::size_t> framesAndBytes()
    {
        std::lock_guard lock(mutex_);
        return { frames_, bytes_ };
    }

private:
    std::string identifier_ = "counting";
    DictationAudioFormats formats_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::size_t frames_ = 0; // guarded by mutex_
    std::size_t bytes_ = 0; // guarded by mutex_
};

DictationAudioFrame relayFrame(std::size_t bytes, bool isSpeech)
{
    return { nullptr, PCMBytes(bytes, 1), std::nullopt, isSpeech };
}

TEST(DictationProviderRelay, FeedsEveryFrameButCountsOnlySpeechAndStopsFeedingAfterReset)
{
    DictationProviderRelay relay;
    CountingRecognizer recognizer;
    auto const buffer = std::make_shared<LocalAudioBufferStore>();
    relay.attach(&recognizer, buffer);

    relay.receive(relayFrame(640, true));
    relay.receive(relayFrame(320, false));
    EXPECT_EQ(recognizer.framesAndBytes(), std::make_pair(std::size_t { 2 }, std::size_t { 960 }));
    EXPECT_EQ(buffer->byteCount(), 960u);
    EXPECT_EQ(relay.speechBytes(), 640u);

    relay.reset();
    relay.receive(relayFrame(100, true));
    EXPECT_EQ(recognizer.framesAndBytes().first, 2u);
    EXPECT_EQ(buffer->byteCount(), 960u);
    EXPECT_EQ(relay.speechBytes(), 100u) << "a late frame still counts its speech";
}

TEST(LocalAudioBufferStore, StopsGrowingAtFifteenMinutesOfAudio)
{
    LocalAudioBufferStore buffer;
    std::vector<std::uint8_t> const minute(16000 * 2 * 60, 7);
    for (int i = 0; i < 16; ++i) {
        buffer.append(minute);
    }
    EXPECT_EQ(buffer.byteCount(), LocalAudioBufferStore::maximumBytes);
    EXPECT_EQ(LocalAudioBufferStore::maximumBytes, 15u * minute.size());
}

} // namespace
} // namespace lumora
