#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "audio/SpeechRecognitionProvider.hpp"

namespace lumora::test {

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
        return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return bytes_ >= bytes; });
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

} // namespace lumora::test
