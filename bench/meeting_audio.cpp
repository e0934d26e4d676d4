// A meeting's audio path. "Sink": an hour of 20 ms chunks from each side, the microphone and the system audio on
// two threads, through the meeting audio sink into a stereo WAV file; beside it, in the same run, write() of the
// same bytes in the same 1280-byte pieces from one thread (the reference). The two sides advance together, as a
// capture delivers them, neither more than 0.1 s ahead. "ratio_to_write" is the sink's wall time
// over the reference's: the goal is 1.3 or less. The typical case has both sides at 20 ms; the worst has the
// microphone in the shared capture's 2048-frame taps (682 samples) against the system audio's 20 ms, so frames wait
// in the interleaver. "Conversion": the system audio's 48 kHz mono buffers of 1024 frames converted to 16 kHz with
// the best resampler; "realtime_fraction" is the CPU time per second of audio: the goal is below 0.01.
#include "BenchFolder.hpp"
#include "meetings/MeetingAudioSink.hpp"
#include "meetings/SystemAudioCapture.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

namespace {

using namespace lumora;
using Clock = std::chrono::steady_clock;

constexpr double hourSeconds = 3600;

PCMBytes chunkOf(std::size_t samples, int seed)
{
    PCMBytes bytes(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        auto const value = static_cast<std::uint16_t>(std::int16_t((i * 37 + std::size_t(seed)) % 20000));
        bytes[2 * i] = static_cast<std::uint8_t>(value);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return bytes;
}

double referenceSeconds(std::filesystem::path const& path, std::size_t pieces)
{
    std::vector<std::uint8_t> const piece(1280, 7);
    auto const began = Clock::now();
    int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (std::size_t i = 0; i < pieces; ++i) {
        if (::write(fd, piece.data(), piece.size()) != ssize_t(piece.size())) {
            break;
        }
    }
    ::close(fd);
    auto const seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::filesystem::remove(path);
    return seconds;
}

double sinkSeconds(std::filesystem::path const& path, std::size_t microphoneSamples)
{
    constexpr std::size_t systemSamples = 320; // 20 ms
    auto const totalSamples = std::size_t(hourSeconds * 16000);
    auto const microphoneChunk = chunkOf(microphoneSamples, 1);
    auto const systemChunk = chunkOf(systemSamples, 2);
    auto const began = Clock::now();
    {
        auto sink = std::make_shared<MeetingAudioSink>(std::make_shared<MeetingAudioFileWriter>(path, 2), 2, nullptr);
        // As a capture delivers them: neither side gets more than about 0.1 s ahead of the other.
        std::array<std::atomic<std::size_t>, 2> progress {};
        auto const feed = [&](bool microphone) {
            auto const& chunk = microphone ? microphoneChunk : systemChunk;
            auto& mine = progress[microphone ? 0 : 1];
            auto const& other = progress[microphone ? 1 : 0];
            for (std::size_t sent = 0; sent < totalSamples; sent += chunk.size() / 2) {
                while (sent > other.load(std::memory_order_acquire) + 1600) {
                    std::this_thread::yield();
                }
                sink->append(chunk, microphone);
                mine.store(sent + chunk.size() / 2, std::memory_order_release);
            }
            mine.store(totalSamples + 1600, std::memory_order_release);
        };
        std::jthread microphone(feed, true);
        std::jthread system(feed, false);
        microphone.join();
        system.join();
        sink->finish();
    }
    auto const seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::filesystem::remove(path);
    return seconds;
}

void BM_SinkHourOfStereoFromTwoThreads(benchmark::State& state)
{
    auto const folder = bench::makeBenchFolder();
    auto const microphoneSamples = std::size_t(state.range(0));
    double sink = 0;
    double reference = 0;
    for (auto _ : state) {
        auto const once = sinkSeconds(folder / "meeting.wav", microphoneSamples);
        state.SetIterationTime(once);
        sink += once;
        reference += referenceSeconds(folder / "reference.raw", std::size_t(hourSeconds * 50));
    }
    std::filesystem::remove_all(folder);
    state.counters["ratio_to_write"] = sink / reference;
    state.counters["reference_s"] = reference / double(state.iterations());
}
BENCHMARK(BM_SinkHourOfStereoFromTwoThreads)
    ->ArgName("microphone_samples")
    ->Arg(320)
    ->Arg(682)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_SystemAudioConversion48kTo16k(benchmark::State& state)
{
    constexpr double seconds = 60;
    constexpr std::uint32_t frames = 1024;
    audio::AudioFormat const format { 48000, 1, audio::SampleType::float32, true };
    std::vector<audio::CaptureSampleBuffer> buffers;
    for (std::size_t first = 0; first + frames <= std::size_t(seconds * 48000); first += frames) {
        std::vector<float> samples(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            auto const t = double(first + i) / 48000;
            samples[i] = float(0.3 * std::sin(2 * std::numbers::pi * (300 + 100 * std::sin(t)) * t));
        }
        std::vector<std::byte> bytes(frames * sizeof(float));
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        buffers.emplace_back(format, frames, std::move(bytes));
    }
    for (auto _ : state) {
        SystemAudioCapture capture(nullptr, nullptr);
        std::size_t produced = 0;
        for (auto const& buffer : buffers) {
            if (auto chunk = capture.convert(buffer)) {
                produced += chunk->size();
            }
        }
        benchmark::DoNotOptimize(produced);
    }
    state.counters["realtime_fraction"]
        = benchmark::Counter(double(state.iterations()) * double(buffers.size() * frames) / 48000,
            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SystemAudioConversion48kTo16k)->Unit(benchmark::kMillisecond);

} // namespace
