// The local Whisper runtime's plumbing beside the work it cannot avoid.
// - A daemon request (frame, write, reply, cleaning, language) on 30 s of audio, beside a bare write of the same frame
//   and read of the reply, to the same stand-in runtime. Goal: the difference under 1 ms.
// - The quiet and silent tests and the gain on 60 s of audio, beside one copy of its bytes. Goal: under 10x.
//   Run the whole program: the copy's row comes first and the others report their multiple of it.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/process/ChildProcess.hpp"
#include "platform/process/PipeDrain.hpp"
#include "platform/process/PipeIO.hpp"
#include "recognizers/local/LocalWhisperDaemon.hpp"
#include "recognizers/local/RecognitionAudioGates.hpp"
#include "recognizers/local/WhisperOneShotRun.hpp"

namespace {

using namespace lumora;

// Speech-like audio: 120 ms syllables of a quiet tone (peak 6000, so the gain applies) and 80 ms pauses.
std::vector<std::uint8_t> speechAudio(double seconds)
{
    auto const count = static_cast<std::size_t>(seconds * 16000);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        double const level = (i % 3200) < 1920 ? 6000 : 15;
        auto const sample = static_cast<std::int16_t>(
            std::lround(level * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000.0)));
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF));
    }
    return bytes;
}

// The stand-in runtime's script (its model file): no directive, so it answers from the audio it got.
struct RuntimeFolder {
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("lumora-bench-whisper-" + std::to_string(::getpid()));
    LocalWhisperModelManager::Installation installation;

    RuntimeFolder()
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "model.bin") << "\n";
        using FileIdentity = LocalWhisperModelManager::FileIdentity;
        installation = { {}, LUMORA_FAKE_WHISPER_RUNTIME, folder / "model.bin",
            FileIdentity::of(LUMORA_FAKE_WHISPER_RUNTIME).value(), FileIdentity::of(folder / "model.bin").value() };
    }
    ~RuntimeFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_DaemonRequest30s(benchmark::State& state)
{
    RuntimeFolder runtime;
    LocalWhisperRuntimeSupport support(4, std::nullopt);
    LocalWhisperDaemon daemon(support, {});
    auto const audio = speechAudio(30.0);
    daemon.transcribe(audio, "fr", runtime.installation, "", false, false, 1, 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(daemon.transcribe(audio, "fr", runtime.installation, "", false, false, 1, 4));
    }
}
BENCHMARK(BM_DaemonRequest30s)->Unit(benchmark::kMillisecond);

void BM_BareFrameRoundTrip30s(benchmark::State& state)
{
    RuntimeFolder runtime;
    auto const audio = speechAudio(30.0);
    auto const wav = wavFile(audio);
    std::vector<std::uint8_t> frame { 2, 'f', 'r' };
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<std::uint8_t>((wav.size() >> (8 * i)) & 0xFF));
    }
    frame.insert(frame.end(), wav.begin(), wav.end());

    auto const child = process::ChildProcess::launch(runtime.installation.runtimeURL,
        LocalWhisperDaemon::serveArguments(
            { runtime.installation.runtimeURL, runtime.installation.modelURL, "", false, false, 1, 4 }, "fr",
            std::nullopt));
    auto const input = child->takeInput();
    auto const output = child->takeOutput();
    process::PipeDrain errors(child->takeError(), [](std::span<std::uint8_t const>) {});
    std::vector<std::uint8_t> reply;
    for (auto _ : state) {
        process::writeAll(input.get(), frame, process::Deadline::max());
        std::array<std::uint8_t, 4> header {};
        process::readExactly(output.get(), header, process::Deadline::max());
        reply.resize(header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24));
        process::readExactly(output.get(), reply, process::Deadline::max());
        benchmark::DoNotOptimize(reply.data());
    }
    child->terminate();
}
BENCHMARK(BM_BareFrameRoundTrip30s)->Unit(benchmark::kMillisecond);

// The copy runs first: the gates' row reports its time as a multiple of the copy's in the same run ("of_copy").
std::atomic<double> copySeconds { 0 };

double secondsPerIteration(std::chrono::steady_clock::time_point start, benchmark::State const& state)
{
    std::chrono::duration<double> const elapsed = std::chrono::steady_clock::now() - start;
    return state.iterations() ? elapsed.count() / static_cast<double>(state.iterations()) : 0;
}

void BM_CopyOf60s(benchmark::State& state)
{
    auto const audio = speechAudio(60.0);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(audio);
        benchmark::DoNotOptimize(copy.data());
    }
    copySeconds = secondsPerIteration(start, state);
}
BENCHMARK(BM_CopyOf60s)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// As the recognisers use them: the levels measured once for both gates, then the gain from their peak.
void BM_GatesAndGain60s(benchmark::State& state)
{
    auto const audio = speechAudio(60.0);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto const levels = measureRecognitionAudio(audio, 16000);
        benchmark::DoNotOptimize(levels.isQuiet());
        benchmark::DoNotOptimize(levels.isSilent());
        auto gained = normalizedRecognitionAudio(audio, levels);
        benchmark::DoNotOptimize(gained.data());
    }
    if (copySeconds > 0) {
        state.counters["of_copy"] = secondsPerIteration(start, state) / copySeconds;
    }
}
BENCHMARK(BM_GatesAndGain60s)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Each gate and the gain called on its own, each measuring the audio again.
void BM_GatesAndGainSeparately60s(benchmark::State& state)
{
    auto const audio = speechAudio(60.0);
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(isQuietAudio(audio));
        benchmark::DoNotOptimize(isSilentAudio(audio, 16000));
        auto gained = normalizedRecognitionAudio(audio);
        benchmark::DoNotOptimize(gained.data());
    }
    if (copySeconds > 0) {
        state.counters["of_copy"] = secondsPerIteration(start, state) / copySeconds;
    }
}
BENCHMARK(BM_GatesAndGainSeparately60s)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
