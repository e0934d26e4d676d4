// The capture path per second of 48 kHz stereo input: conversion to 16 kHz (and 24 kHz), voice flag and level meter.
// Reported as "realtime_ratio": seconds of audio processed per second of CPU time of the whole process, the capture
// thread included (higher is faster). Target: 200 on one core (run under taskset -c <core>). The input is a sine
// computed once and handed out in fresh buffers, as a device delivers them, so that computing the signal does not
// count as capture work.
#include "audio/DictationAudioSession.hpp"
#include "audio/DictationLevelMeter.hpp"
#include "platform/audio/GeneratedAudioSource.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/audio/SourceAudioEngine.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace lumora;

// One second of audio, replayed from memory.
class ReplayedAudioSource final : public audio::AudioSource {
public:
    explicit ReplayedAudioSource(std::shared_ptr<audio::AudioPCMBuffer const> recording)
        : recording_(std::move(recording))
    {
    }
    audio::AudioFormat format() const override { return recording_->format(); }
    void open() override { position_ = 0; }
    std::shared_ptr<audio::AudioPCMBuffer> read(std::uint32_t frames) override
    {
        std::uint32_t const count = std::min(frames, recording_->frameLength() - position_);
        if (count == 0) {
            return nullptr;
        }
        auto const channels = format().channelCount;
        auto buffer = audio::AudioPCMBuffer::make(format(), count);
        std::copy_n(recording_->floatSamples().begin() + std::size_t { position_ } * channels,
            std::size_t { count } * channels, buffer->floatSamples().begin());
        buffer->setFrameLength(count);
        position_ += count;
        return buffer;
    }

private:
    std::shared_ptr<audio::AudioPCMBuffer const> recording_;
    std::uint32_t position_ = 0;
};

std::shared_ptr<audio::AudioPCMBuffer const> sineSecond(audio::AudioFormat const& format)
{
    auto source = audio::GeneratedAudioSource::sine(format, 1.0, 440.0, 0.3);
    source->open();
    return source->read(static_cast<std::uint32_t>(format.sampleRate));
}

void BM_CapturePathPerSecondOf48kStereo(benchmark::State& state)
{
    bool const with24k = state.range(0) != 0;
    ManualClock clock;
    MainExecutor main(clock);
    DictationLevelMeter meter(main, clock);
    audio::InMemoryAudioHardware hardware;
    audio::AudioFormat const format { 48000, 2, audio::SampleType::float32 };
    auto const recording = sineSecond(format);
    audio::SourceAudioEngine* engine = nullptr;
    DictationAudioSession session({ [&] {
                                       auto made = std::make_unique<audio::SourceAudioEngine>(
                                           std::make_shared<ReplayedAudioSource>(recording),
                                           audio::SourceAudioEngine::Pacing::asFastAsConsumed, clock);
                                       engine = made.get();
                                       return made;
                                   },
        hardware, hardware, clock, &meter, nullptr });
    std::size_t bytes = 0;
    DictationAudioFormats const formats
        = with24k ? DictationAudioFormats { DictationAudioFormat::pcm24k } : DictationAudioFormats {};
    for (auto _ : state) {
        session.start({}, formats, [&](DictationAudioFrame const& frame) { bytes += frame.pcm16k.size(); });
        engine->waitUntilSourceDrained();
        session.stop();
        main.runUntilIdle();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["realtime_ratio"]
        = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The work runs on the capture thread: the process's CPU time counts it, the benchmark thread's would not.
BENCHMARK(BM_CapturePathPerSecondOf48kStereo)->Arg(0)->Arg(1)->ArgName("pcm24k")->MeasureProcessCPUTime();

} // namespace
