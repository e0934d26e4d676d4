#pragma once

#include "engine/foundation/AudioSampleSource.hpp"
#include "meetings/MeetingSpeakerTurns.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

// Tells the speakers of one meeting channel apart.
class MeetingDiarizing {
public:
    virtual ~MeetingDiarizing() = default;

    // The turns of mono samples at `sampleRate`, in the engine's order; none for no samples. Throws the engine's
    // errors. May resume on any thread.
    virtual Task<std::vector<MeetingSpeakerTurn>> diarize(
        std::shared_ptr<velquor::AudioSampleSource const> samples, std::int64_t sampleRate)
        = 0;
};

} // namespace lumora
