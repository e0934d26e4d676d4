#pragma once

#include "engine/diarization/timeline/DiarizerTimeline.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velquor {

// What a streaming diarizer offers a caller outside the engine: feed audio, run the model, read the segments from its
// timeline, enrol known speakers, close or reset the stream. Failing operations throw the diarizer's own error.
class Diarizer {
public:
    // Samples processed so far, total samples, chunks processed so far.
    using ProgressCallback = std::function<void(std::int64_t, std::int64_t, std::int64_t)>;

    virtual ~Diarizer() = default;

    virtual bool isAvailable() const = 0;
    virtual std::int64_t numFramesProcessed() const = 0;
    virtual std::optional<std::int64_t> targetSampleRate() const = 0;
    virtual std::optional<double> modelFrameHz() const = 0;
    virtual std::optional<std::int64_t> numSpeakers() const = 0;
    virtual std::shared_ptr<DiarizerTimeline> timeline() const = 0;

    // Absent rate: targetSampleRate(). The model is not run.
    virtual void addAudio(std::span<float const> samples, std::optional<double> sourceSampleRate = std::nullopt) = 0;
    // Absent when no complete chunk could be run.
    virtual std::optional<DiarizerTimelineUpdate> process() = 0;
    virtual std::optional<DiarizerTimelineUpdate> process(
        std::span<float const> samples, std::optional<double> sourceSampleRate = std::nullopt)
        = 0;
    // Restarts the stream, keeping the speakers as `keepingEnrolledSpeakers` says (absent: only when the stream has
    // not started), runs all of it and returns the diarizer's own timeline.
    virtual std::shared_ptr<DiarizerTimeline> processComplete(std::span<float const> samples,
        std::optional<double> sourceSampleRate, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
        ProgressCallback progressCallback)
        = 0;
    virtual std::shared_ptr<DiarizerTimeline> processComplete(std::filesystem::path const& audioFileURL,
        std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion, ProgressCallback progressCallback)
        = 0;
    virtual void reset() = 0;
    virtual void cleanup() = 0;
    // Absent when the voice got no slot.
    virtual std::shared_ptr<DiarizerSpeaker> enrollSpeaker(std::span<float const> withAudio,
        std::optional<double> sourceSampleRate, std::optional<std::string> named, bool overwritingAssignedSpeakerName)
        = 0;
    virtual std::optional<DiarizerTimelineUpdate> finalizeSession() = 0;
};

} // namespace velquor
