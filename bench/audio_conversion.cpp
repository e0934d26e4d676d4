// The engine's audio conversion of 48 kHz stereo to 16 kHz mono (the platform converter at its best quality, drained
// to the end), per second of audio. "realtime_fraction" is the CPU time spent per second of audio: the goal is below
// 0.02 (2% of real time). Beside it: libsamplerate's best filter called alone on the same mono samples (the floor
// that the conversion cannot go below), the manual road of three or more channels, and the file road.
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/AudioWAV.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include <unistd.h>

namespace {

using lumora::audio::AudioFormat;
using lumora::audio::AudioPCMBuffer;
using lumora::audio::SampleType;

constexpr std::uint32_t seconds = 10;

// Drifting tones over noise on every channel, at speech levels.
AudioPCMBuffer recording(AudioFormat const& format)
{
    auto const frames = static_cast<std::uint32_t>(format.sampleRate) * seconds;
    AudioPCMBuffer buffer(format, frames);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0F, 0.02F);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        double const t = frame / format.sampleRate;
        auto const tone = float(0.3 * std::sin(2 * std::numbers::pi * (200 + 50 * std::sin(t)) * t));
        for (std::uint32_t channel = 0; channel < format.channelCount; ++channel) {
            buffer.floatSamples()[buffer.sampleIndex(frame, channel)] = tone + noise(random);
        }
    }
    buffer.setFrameLength(frames);
    return buffer;
}

void reportRealtimeFraction(benchmark::State& state)
{
    // CPU seconds per second of audio.
    state.counters["realtime_fraction"] = benchmark::Counter(
        double(state.iterations() * seconds), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Buffer48kStereoTo16kMono(benchmark::State& state)
{
    velquor::AudioConverter const converter;
    auto const input = recording({ 48000, 2, SampleType::float32 });
    for (auto _ : state) {
        auto samples = converter.resampleBuffer(input);
        benchmark::DoNotOptimize(samples.data());
    }
    reportRealtimeFraction(state);
}

void BM_LibsamplerateBestAlone48kTo16k(benchmark::State& state)
{
    auto const input = recording({ 48000, 1, SampleType::float32 });
    std::vector<float> output(input.frameLength() / 3 + 64);
    for (auto _ : state) {
        SRC_DATA data {};
        data.data_in = input.floatSamples().data();
        data.input_frames = static_cast<long>(input.frameLength());
        data.data_out = output.data();
        data.output_frames = static_cast<long>(output.size());
        data.src_ratio = 1.0 / 3;
        if (src_simple(&data, SRC_SINC_BEST_QUALITY, 1) != 0) {
            state.SkipWithError("libsamplerate refused the conversion");
            return;
        }
        benchmark::DoNotOptimize(output.data());
    }
    reportRealtimeFraction(state);
}

void BM_Buffer48kSixChannelsTo16kMono(benchmark::State& state)
{
    velquor::AudioConverter const converter;
    auto const input = recording({ 48000, 6, SampleType::float32 });
    for (auto _ : state) {
        auto samples = converter.resampleBuffer(input);
        benchmark::DoNotOptimize(samples.data());
    }
    reportRealtimeFraction(state);
}

// A 44.1 kHz 16-bit mono file: read in chunks, then converted once.
void BM_File44kTo16kMono(benchmark::State& state)
{
    auto const input = recording({ 44100, 1, SampleType::float32 });
    auto const samples = input.floatSamples().first(input.frameLength());
    auto const image = velquor::AudioWAV::data({ samples.data(), samples.size() }, 44100, false);
    auto const path
        = std::filesystem::temp_directory_path() / ("velquor-conversion-bench-" + std::to_string(::getpid()) + ".wav");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<char const*>(image.data()), static_cast<std::streamsize>(image.size()));
    velquor::AudioConverter const converter;
    for (auto _ : state) {
        auto converted = converter.resampleAudioFile(path);
        benchmark::DoNotOptimize(converted.data());
    }
    std::filesystem::remove(path);
    reportRealtimeFraction(state);
}

BENCHMARK(BM_Buffer48kStereoTo16kMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsamplerateBestAlone48kTo16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffer48kSixChannelsTo16kMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File44kTo16kMono)->Unit(benchmark::kMillisecond);

} // namespace
