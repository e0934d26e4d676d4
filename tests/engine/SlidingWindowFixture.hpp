#pragma once

#include "engine/AsrTestBundle.hpp"
#include "engine/CapturedOutput.hpp"
#include "engine/ScopedEnvironment.hpp"
#include "engine/asr/streaming/SlidingWindowAsrManager.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/log/CapturingLogSink.hpp"
#include "platform/log/ScopedLogSink.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace velquor::test {

// Tokens of the designed vocabulary. The tone of "cat" spells "kat" to the designed CTC models.
struct Tone {
    static constexpr std::int64_t hello = 100;
    static constexpr std::int64_t world = 101;
    static constexpr std::int64_t the = 102;
    static constexpr std::int64_t cat = 103;
    static constexpr std::int64_t bonjour = 200;
    static constexpr std::int64_t sat = 300;
};

// One code tone of make_tdt_models.py: the token it spells, its first encoder frame and its amplitude. A tone fills
// three encoder frames; 0.055 is quiet enough for a confidence of about 0.72.
struct Spoken {
    std::int64_t token;
    std::int64_t frame;
    float amplitude = 0.3F;
};

inline constexpr float quietTone = 0.055F;

// 16 kHz samples of `seconds` holding the tones.
inline std::vector<float> toneAudio(double seconds, std::vector<Spoken> const& spoken)
{
    static std::vector<std::int64_t> const toneTokens { 100, 101, 102, 103, 104, 105, 200, 201, 300, 301, 302, 303, 304,
        7883, 7952 };
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000), 0.0F);
    for (auto const& tone : spoken) {
        auto const index = std::find(toneTokens.begin(), toneTokens.end(), tone.token) - toneTokens.begin();
        auto const hertz = 400.0 + 400.0 * static_cast<double>(index);
        auto const start = static_cast<std::size_t>(tone.frame * 1280);
        for (std::size_t i = 0; i < 3 * 1280 && start + i < samples.size(); ++i) {
            samples[start + i] = tone.amplitude
                * static_cast<float>(std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 16000.0));
        }
    }
    return samples;
}

// Mono 16 kHz float samples, not interleaved: the recogniser's own format.
inline std::shared_ptr<lumora::audio::AudioPCMBuffer const> monoBuffer(std::span<float const> samples)
{
    auto const frames = static_cast<std::uint32_t>(samples.size());
    auto buffer = lumora::audio::AudioPCMBuffer::make({ 16000, 1, lumora::audio::SampleType::float32, false }, frames);
    std::copy(samples.begin(), samples.end(), buffer->floatSamples().begin());
    buffer->setFrameLength(frames);
    return buffer;
}

// Streams samples [from, to) in buffers of `piece` samples.
inline void streamSamples(SlidingWindowAsrManager& manager, std::vector<float> const& samples, std::size_t from,
    std::size_t to, std::size_t piece = 16000)
{
    for (auto at = from; at < to; at += piece) {
        manager.streamAudio(monoBuffer(std::span(samples).subspan(at, std::min(piece, to - at))));
    }
}

// A model that hands each prediction to `inner` after `before` has seen the call's number (from 1) and its input.
inline std::shared_ptr<lumora::coreml::MLModel> interposed(std::shared_ptr<lumora::coreml::MLModel> inner,
    std::function<void(int call, lumora::coreml::MLFeatureProvider const& input)> before)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    return lumora::coreml::MLModel::scriptedForTesting(inner->modelDescription(),
        [inner, calls, before](lumora::coreml::MLFeatureProvider const& input,
            lumora::coreml::MLPredictionOptions const& options, std::stop_token stopToken) {
            before(++*calls, input);
            return inner->prediction(input, options, nullptr, stopToken);
        });
}

// The "audio_length" of every preprocessor call, in order.
struct WindowLengths {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::int64_t>> lengths = std::make_shared<std::vector<std::int64_t>>();

    void wrap(AsrModels& bundle) const
    {
        bundle.preprocessor = interposed(bundle.preprocessor,
            [mutex = mutex, lengths = lengths](int, lumora::coreml::MLFeatureProvider const& input) {
                std::lock_guard lock(*mutex);
                EXPECT_EQ(input.featureValue("audio_signal")->multiArrayValue()->shape()[1], 240000);
                lengths->push_back(
                    static_cast<std::int64_t>(input.featureValue("audio_length")->multiArrayValue()->value(0)));
            });
    }
    std::vector<std::int64_t> seen() const
    {
        std::lock_guard lock(*mutex);
        return *lengths;
    }
};

// Finishes the manager before it goes, so that no window still decodes when the test (or the process) ends.
struct FinishingDelete {
    void operator()(SlidingWindowAsrManager* manager) const
    {
        try {
            lumora::syncWait(manager->finish());
        } catch (...) {
        }
        delete manager;
    }
};
using FinishingManager = std::unique_ptr<SlidingWindowAsrManager, FinishingDelete>;

// A manager over the designed version 3 bundle on the tests' pool, its log captured from debug up.
class SlidingWindowTest : public testing::Test {
protected:
    FinishingManager makeManager(
        SlidingWindowAsrConfig config = SlidingWindowAsrConfig::defaults(), std::function<void(AsrModels&)> adjust = {})
    {
        auto bundle = designedBundle(AsrModelVersion::v3);
        if (adjust) {
            adjust(bundle);
        }
        FinishingManager manager(new SlidingWindowAsrManager(std::move(config), &asrTestExecutor()));
        manager->loadModels(std::move(bundle));
        return manager;
    }

    std::vector<std::string> logLines() const { return sink->messages(); }
    bool logged(std::string const& line) const
    {
        auto const lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool loggedContaining(std::string const& part) const
    {
        auto const lines = logLines();
        return std::any_of(
            lines.begin(), lines.end(), [&](std::string const& line) { return line.find(part) != std::string::npos; });
    }

    // Every update the stream holds now, without waiting for more; the reader then stops, which ends the stream.
    static std::vector<SlidingWindowTranscriptionUpdate> drained(SlidingWindowUpdateStream& stream)
    {
        std::stop_source stopped;
        stopped.request_stop();
        std::vector<SlidingWindowTranscriptionUpdate> updates;
        try {
            while (auto update = stream.next(stopped.get_token())) {
                updates.push_back(std::move(*update));
            }
        } catch (lumora::CancelledError const&) {
        }
        return updates;
    }

    ScopedEnvironment environment { { { "TDT_EMISSION_DELAY_FRAMES", std::nullopt } } };
    std::shared_ptr<lumora::CapturingLogSink> sink = std::make_shared<lumora::CapturingLogSink>();
    lumora::ScopedLogSink logScope { sink };
    CapturedOutput quiet { 2 }; // warnings are mirrored to standard error
};

} // namespace velquor::test
