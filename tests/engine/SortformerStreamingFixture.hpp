#pragma once

#include "engine/SortformerTestModels.hpp"
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"
#include "platform/coreml/MLModel.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velquor::test {

// A diarizer with the designed model exported for the preset's shapes.
inline std::unique_ptr<SortformerDiarizer> loadedSortformer(
    SortformerConfig const& config = SortformerConfig::defaults(),
    DiarizerTimelineConfig const& timeline = DiarizerTimelineConfig::sortformerDefault)
{
    auto diarizer = std::make_unique<SortformerDiarizer>(config, timeline);
    diarizer->initialize(SortformerTestModels::shared().bundle(SortformerTestModels::presetModel(config), config));
    return diarizer;
}

// `seconds` of the recording the turns make at 16 kHz.
inline std::vector<float> renderTurns(std::vector<VoiceTurn> const& turns, double seconds)
{
    auto const voices = SortformerTestModels::shared().voices(turns);
    std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * 16000)));
    voices.render(samples.data(), 0, static_cast<std::int64_t>(samples.size()));
    return samples;
}

// The designed model, with `beforeCall(n)` run before its n-th prediction (from 1); whatever that throws is the
// prediction's failure.
inline std::shared_ptr<lumora::coreml::MLModel> watchedModel(
    std::shared_ptr<lumora::coreml::MLModel> real, std::function<void(int)> beforeCall)
{
    auto const calls = std::make_shared<std::atomic<int>>(0);
    return lumora::coreml::MLModel::scriptedForTesting(
        real->modelDescription(), [real, calls, beforeCall](auto const& input, auto const& options, auto stop) {
            beforeCall(++*calls);
            return real->prediction(input, options, nullptr, stop);
        });
}

// Every finalized segment of the timeline, speaker by speaker.
inline std::vector<DiarizerSegment> finalizedSegments(DiarizerTimeline const& timeline)
{
    std::vector<DiarizerSegment> all;
    for (auto const& [slot, speaker] : timeline.speakers()) {
        auto const segments = speaker->finalizedSegments();
        all.insert(all.end(), segments.begin(), segments.end());
    }
    return all;
}

} // namespace velquor::test
