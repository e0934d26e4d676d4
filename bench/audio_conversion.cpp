// The engine's audio conversion of 48 kHz stereo to 16 kHz mono (the platform converter at its best quality, drained
// to the end), per second of audio. "realtime_fraction" is the CPU time spent per second of audio: the goal is below
// 0.02 (2% of real time). Beside it: the best filter (libsoxr's) called alone on the same mono samples (the floor that
// the conversion cannot go below), libsamplerate's best filter alone (the converter the platform used before), the
// manual road of three or more channels, and the file road.
// "quality_dB" is the conversion's fidelity on speech-like audio whose ideal 16 kHz form is known exactly: the ideal
// output's energy over that of the difference from it.
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/AudioWAV.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <array>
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

// A voice at 150 Hz with its harmonics up to 7 kHz under two formants, and a hiss of components from 9 to 20 kHz that
// the conversion must remove, as a sum of sines: exact at any rate. `band` keeps only what lies below that frequency.
struct SpeechLike {
    std::vector<std::array<double, 3>> components; // hertz, amplitude, phase

    SpeechLike()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
        for (double hz = 150; hz <= 7000; hz += 150) {
            double const formants
                = std::exp(-std::pow((hz - 700) / 300, 2)) + 0.5 * std::exp(-std::pow((hz - 2300) / 500, 2));
            components.push_back({ hz, 0.2 * (0.05 + formants) * 150 / hz, phase(random) });
        }
        for (double hz = 9000; hz <= 20000; hz += 370) {
            components.push_back({ hz, 0.002, phase(random) });
        }
    }

    std::vector<float> samples(double rate, std::size_t count, double band) const
    {
        std::vector<float> values(count);
        for (std::size_t i = 0; i < count; ++i) {
            double value = 0;
            for (auto const& [hz, amplitude, offset] : components) {
                if (hz < band) {
                    value += amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate + offset);
                }
            }
            values[i] = static_cast<float>(value);
        }
        return values;
    }
};

// The fidelity of `convert` (48 kHz mono in, 16 kHz mono out) over two seconds, away from the first and last 0.1 s.
template <typename Convert>
double qualityDecibels(Convert convert)
{
    SpeechLike const speech;
    auto const output = convert(speech.samples(48000, 96000, 24000));
    auto const ideal = speech.samples(16000, 32000, 8000);
    double signal = 0;
    double error = 0;
    for (std::size_t i = 1600; i + 1600 < ideal.size() && i < output.size(); ++i) {
        signal += double(ideal[i]) * ideal[i];
        error += (double(output[i]) - ideal[i]) * (double(output[i]) - ideal[i]);
    }
    return 10 * std::log10(signal / error);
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
    state.counters["quality_dB"] = qualityDecibels([&](std::vector<float> const& mono) {
        AudioPCMBuffer stereo({ 48000, 2, SampleType::float32 }, static_cast<std::uint32_t>(mono.size()));
        for (std::uint32_t frame = 0; frame < mono.size(); ++frame) {
            stereo.floatSamples()[stereo.sampleIndex(frame, 0)] = mono[frame];
            stereo.floatSamples()[stereo.sampleIndex(frame, 1)] = mono[frame];
        }
        stereo.setFrameLength(static_cast<std::uint32_t>(mono.size()));
        return converter.resampleBuffer(stereo);
    });
}

std::vector<float> soxrAlone(std::vector<float> const& input)
{
    std::vector<float> output(input.size() / 3 + 64);
    soxr_io_spec_t const io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    quality.passband_end = 0.97;
    soxr_runtime_spec_t const runtime = soxr_runtime_spec(1);
    std::size_t made = 0;
    if (soxr_oneshot(48000, 16000, 1, input.data(), input.size(), nullptr, output.data(), output.size(), &made, &io,
            &quality, &runtime)
        != nullptr) {
        return {};
    }
    output.resize(made);
    return output;
}

void BM_SoxrBestAlone48kTo16k(benchmark::State& state)
{
    auto const input = recording({ 48000, 1, SampleType::float32 });
    std::vector<float> const mono(input.floatSamples().begin(), input.floatSamples().begin() + input.frameLength());
    for (auto _ : state) {
        auto output = soxrAlone(mono);
        if (output.empty()) {
            state.SkipWithError("libsoxr refused the conversion");
            return;
        }
        benchmark::DoNotOptimize(output.data());
    }
    reportRealtimeFraction(state);
    state.counters["quality_dB"] = qualityDecibels(soxrAlone);
}

std::vector<float> libsamplerateAlone(std::vector<float> const& input)
{
    std::vector<float> output(input.size() / 3 + 64);
    SRC_DATA data {};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(input.size());
    data.data_out = output.data();
    data.output_frames = static_cast<long>(output.size());
    data.src_ratio = 1.0 / 3;
    if (src_simple(&data, SRC_SINC_BEST_QUALITY, 1) != 0) {
        return {};
    }
    output.resize(static_cast<std::size_t>(data.output_frames_gen));
    return output;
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
    state.counters["quality_dB"] = qualityDecibels(libsamplerateAlone);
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
BENCHMARK(BM_SoxrBestAlone48kTo16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsamplerateBestAlone48kTo16k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Buffer48kSixChannelsTo16kMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_File44kTo16kMono)->Unit(benchmark::kMillisecond);

} // namespace
