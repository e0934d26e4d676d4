// Streaming events: one window at a time, with hysteresis between a start and a silence threshold and a minimum
// silence before speech ends. Positions are shifted by the pad.
#include "engine/asr/vad/VadManager.hpp"

#include <algorithm>
#include <cmath>

namespace velquor {
namespace {

// t rounded to `decimals` places, halves away from zero. Past what a double holds the seconds stand as they are,
// rather than becoming NaN through an infinite scale.
double roundedSeconds(std::int64_t sampleIndex, int decimals)
{
    double const seconds = static_cast<double>(sampleIndex) / VadManager::sampleRate;
    double const scale = std::pow(10.0, decimals);
    double const rounded = std::round(seconds * scale) / scale;
    return std::isfinite(rounded) ? rounded : seconds;
}

} // namespace

lumora::Task<VadStreamResult> VadManager::processStreamingChunk(std::vector<float> samples, VadStreamState state,
    VadSegmentationConfig config, bool returnSeconds, int timeResolution)
{
    std::lock_guard lock(mutex_);
    auto const window = chunk(samples, state.modelState);
    auto const n = static_cast<std::int64_t>(samples.size());
    auto const end = state.processedSamples + n;
    auto const startThreshold = config.startThreshold(config_.defaultThreshold);
    auto const silenceThreshold = config.effectiveNegativeThreshold(config_.defaultThreshold);
    auto const pad = config.padSamples();
    auto const minSilence = config.minSilenceSamples();
    auto const p = window.probability;

    VadStreamResult result;
    result.probability = p;
    result.state.modelState = window.outputState;
    result.state.triggered = state.triggered;
    result.state.tempEndSample = state.tempEndSample;
    result.state.processedSamples = end;
    auto const event = [&](VadStreamEvent::Kind kind, std::int64_t at) {
        auto const index = std::max<std::int64_t>(0, at);
        result.event = VadStreamEvent { kind, index,
            returnSeconds ? std::optional<double>(roundedSeconds(index, timeResolution)) : std::nullopt };
    };
    if (p >= startThreshold) {
        if (!state.triggered) {
            event(VadStreamEvent::Kind::speechStart, saturatingAdd(state.processedSamples, -pad)); // end - pad - n
            result.state.triggered = true;
        }
        result.state.tempEndSample.reset();
    } else if (p < silenceThreshold && state.triggered) {
        if (!result.state.tempEndSample) {
            result.state.tempEndSample = end;
        }
        if (end - *result.state.tempEndSample >= minSilence) {
            event(VadStreamEvent::Kind::speechEnd, saturatingAdd(*result.state.tempEndSample - n, pad));
            result.state.triggered = false;
            result.state.tempEndSample.reset();
        }
    }
    co_return result;
}

} // namespace velquor
