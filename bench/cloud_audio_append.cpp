// The cloud recogniser's work on the capture thread for one 20 ms frame of 24 kHz audio (meter, gain, Base64 and the
// send queue's append), beside OpenSSL's Base64 of the same frame alone. The goal: the whole append under 3 times the
// bare encoding. The queue is emptied every 1,000 frames (20 s of audio, as a socket would long before); that share
// is included.
#include "audio/DictationAudioFrame.hpp"
#include "recognizers/cloud/CloudSpeechRecognizer.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t samplesPerFrame = 480; // 20 ms at 24 kHz

// A quiet voice-like tone over noise (peak about 3,000), so that the gain has work to do.
lumora::PCMBytes speechFrame()
{
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 60.0);
    lumora::PCMBytes bytes;
    for (std::size_t i = 0; i < samplesPerFrame; ++i) {
        double const t = static_cast<double>(i) / 24'000.0;
        auto const value = static_cast<std::int16_t>(2'800 * std::sin(2 * std::numbers::pi * 180 * t) + noise(random));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
    }
    return bytes;
}

void BM_CloudAppendPerFrame(benchmark::State& state)
{
    lumora::CloudSpeechRecognizer recognizer;
    lumora::DictationAudioFrame frame;
    frame.pcm24k = speechFrame();
    std::size_t frames = 0;
    for (auto _ : state) {
        recognizer.append(frame);
        if (++frames % 1'000 == 0) {
            recognizer.audioQueue().reset();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.pcm24k->size()));
}
BENCHMARK(BM_CloudAppendPerFrame);

void BM_OpenSSLBase64PerFrame(benchmark::State& state)
{
    auto const pcm = speechFrame();
    std::string text(4 * ((pcm.size() + 2) / 3) + 1, '\0');
    for (auto _ : state) {
        auto const written
            = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), pcm.data(), static_cast<int>(pcm.size()));
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_OpenSSLBase64PerFrame);

} // namespace
