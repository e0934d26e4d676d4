#pragma once

#include "engine/asr/BundleHub.hpp"
#include "meetings/MeetingDiarizing.hpp"
#include "runtime/AsyncLock.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Spawn.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace velquor {
class DiarizerManager;
}

namespace lumora {

// The speech engine's diarizer for meetings: downloads its models once, keeps one engine diarizer, whose speaker
// database carries over from one meeting to the next, and runs one diarization at a time on it (it takes one call at
// a time). Every member may be called from any thread.
class VelquorMeetingDiarizer final : public MeetingDiarizing,
                                     public std::enable_shared_from_this<VelquorMeetingDiarizer> {
public:
    struct Configuration {
        // Passed to the model download: the diarizer's models lie in its parent; none: the engine's default folder.
        std::optional<std::filesystem::path> modelsFolder;
        // Where the preparation and the diarizations run; null: a pool of the process.
        Executor* executor = nullptr;
        velquor::BundleHub hub = velquor::BundleHub::standard();
    };

    // Created on first use and kept for the life of the process.
    static std::shared_ptr<VelquorMeetingDiarizer> const& shared();
    static std::shared_ptr<VelquorMeetingDiarizer> create(Configuration configuration);

    // Makes sure the engine diarizer is loaded: callers arriving during a preparation share it; a failed one is
    // forgotten, so the next call starts again. Throws the model download's errors.
    Task<void> prepare();
    // Prepares first unless there are no samples; waits for a diarization under way. Throws DiarizerError and the
    // preparation's errors unchanged.
    Task<std::vector<MeetingSpeakerTurn>> diarize(
        std::shared_ptr<velquor::AudioSampleSource const> samples, std::int64_t sampleRate) override;

private:
    explicit VelquorMeetingDiarizer(Configuration configuration);
    static Task<void> preparationBody(std::shared_ptr<VelquorMeetingDiarizer> self);

    Configuration const configuration_;
    Executor& executor_;
    mutable std::mutex lock_; // guards: manager_, prepareTask_, diarizing_; never held across a suspension
    std::shared_ptr<velquor::DiarizerManager> manager_;
    std::shared_ptr<TaskHandle> prepareTask_;
    int diarizing_ = 0; // diarizations running or waiting
    AsyncLock diarizationTurn_ { executor_ };
};

} // namespace lumora
