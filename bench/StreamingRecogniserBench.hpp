#pragma once

// What the streaming recognisers' hour-long benchmarks share: a recogniser whose model calls are recorded, the
// runtime's replay of one chunk's calls, noise fed as a live caller feeds it, and the clocks.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "ProcessStatus.hpp"
#include "RuntimeReplay.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/coreml/MLModel.hpp"
#include "runtime/SyncWait.hpp"

namespace lumora::bench {

// `Manager` with its models' calls recorded: the encoder's first call in full (its cost does not depend on the
// values), every decoder and joint call, and per encoder call (a window or chunk) its first decoder or joint call.
template <class Manager>
class RecordingRecogniser final : public Manager {
public:
    template <class... Arguments>
    explicit RecordingRecogniser(std::string encoderFile, Arguments&&... arguments)
        : Manager(std::forward<Arguments>(arguments)...)
        , encoderFile_(std::move(encoderFile))
    {
    }

    std::vector<RecordedCall> encoderCall;
    std::vector<RecordedCall> decoderCalls;
    std::int64_t encoderCalls = 0;
    std::vector<std::size_t> chunkStarts;
    std::shared_ptr<coreml::MLModel> encoder, decoder, joint;

protected:
    std::shared_ptr<coreml::MLModel> loadModel(
        std::filesystem::path const& path, coreml::MLModelConfiguration const& configuration) override
    {
        auto inner = Manager::loadModel(path, configuration);
        auto const name = path.filename().string();
        if (name == encoderFile_) {
            encoder = inner;
            auto recorded = recordingModel(inner, 0, encoderCall);
            return coreml::MLModel::scriptedForTesting(inner->modelDescription(),
                [this, inner, recorded](coreml::MLFeatureProvider const& input,
                    coreml::MLPredictionOptions const& options, std::stop_token) {
                    chunkStarts.push_back(decoderCalls.size());
                    return ++encoderCalls == 1 ? recorded->prediction(input, options)
                                               : inner->prediction(input, options);
                });
        }
        if (name == "decoder.mlmodelc") {
            decoder = inner;
            return recordingModel(inner, 0, decoderCalls);
        }
        joint = inner;
        return recordingModel(inner, 1, decoderCalls);
    }

private:
    std::string encoderFile_;
};

// The runtime's own calls for the recorded chunks [first, last), as the recogniser interleaves them: the encoder's
// with each call's caches handed to the next, then that chunk's decoder and joint calls.
template <class Manager>
void replayChunks(ChainedModel& encoder, RuntimeReplay& decoder, RecordingRecogniser<Manager> const& recorded,
    std::size_t first, std::size_t last)
{
    auto const chunks = recorded.chunkStarts.size();
    for (std::size_t c = first; c < last; ++c) {
        encoder.step();
        auto const end = c + 1 < chunks ? recorded.chunkStarts[c + 1] : recorded.decoderCalls.size();
        decoder.run(recorded.chunkStarts[c], end);
    }
}

// Feeds `seconds` of `second` (a second of 10 ms buffers) again and again, processing after every
// `buffersPerProcess` buffers as a live caller would.
template <class Recogniser>
void feedSeconds(Recogniser& recogniser, std::vector<std::shared_ptr<audio::AudioPCMBuffer>> const& second, int seconds,
    int buffersPerProcess)
{
    int count = 0;
    for (int s = 0; s < seconds; ++s) {
        for (auto const& buffer : second) {
            recogniser.appendAudio(*buffer);
            if (++count % buffersPerProcess == 0) {
                syncWait(recogniser.processBufferedAudio());
            }
        }
    }
    syncWait(recogniser.processBufferedAudio());
}

inline double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The process's processor time: on a busy machine it tells the work apart from the waiting for a core.
inline double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What an hour through a recogniser gives beside the runtime's calls for its first 10 minutes.
struct HourFigures {
    double runtimeSeconds = 0;
    double earlySeconds = 0; // the recogniser's first 10 minutes
    double melSeconds = 0; // its front end alone over as many chunks
    double lateSeconds = 0; // its last 10 minutes
    std::int64_t rssAfter10 = 0;
    std::int64_t rssAfter60 = 0;
};

// The 50 minutes after the first 10: the resident size before, the last 10 timed, the resident size after.
template <class Feed>
void feedRestOfHour(Feed const& feed, HourFigures& figures)
{
    figures.rssAfter10 = statusKilobytes("VmRSS");
    feed(2400);
    auto const start = std::chrono::steady_clock::now();
    feed(600);
    figures.lateSeconds = since(start);
    figures.rssAfter60 = statusKilobytes("VmRSS");
}

inline void reportHour(benchmark::State& state, HourFigures const& figures)
{
    state.counters["runtime_s"] = figures.runtimeSeconds;
    state.counters["recogniser_first10_s"] = figures.earlySeconds;
    state.counters["of_runtime"] = figures.earlySeconds / figures.runtimeSeconds;
    state.counters["mel_s"] = figures.melSeconds;
    state.counters["without_mel_of_runtime"] = (figures.earlySeconds - figures.melSeconds) / figures.runtimeSeconds;
    state.counters["late_of_early"] = figures.lateSeconds / figures.earlySeconds;
    state.counters["rss10_MB"] = static_cast<double>(figures.rssAfter10) / 1024.0;
    state.counters["rss60_MB"] = static_cast<double>(figures.rssAfter60) / 1024.0;
    state.counters["rss_growth"] = static_cast<double>(figures.rssAfter60) / static_cast<double>(figures.rssAfter10);
}

} // namespace lumora::bench
