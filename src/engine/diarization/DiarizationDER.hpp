#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velquor {

// One speaker turn of a reference or a hypothesis diarization.
struct DERSpeakerSegment {
    std::string speaker;
    double start; // seconds
    double end; // seconds

    friend bool operator==(DERSpeakerSegment const&, DERSpeakerSegment const&) = default;
};

struct DERResult {
    double der = 0; // a fraction: 0.25 is 25 %
    double confusion = 0; // seconds
    double falseAlarm = 0; // seconds
    double miss = 0; // seconds
    double totalRefSpeech = 0; // seconds, overlapping speech once per speaker
    std::map<std::string, std::string> mapping; // hypothesis speaker to reference speaker; unpaired ones absent
};

// The diarization error rate of a hypothesis against a reference, over frames of a fixed step, with speakers paired
// one to one for the most frames of overlap and frames near reference boundaries left out by the collar.
struct DiarizationDER {
    DiarizationDER() = delete;

    // Timelines longer than this many frames are refused.
    static constexpr double maximumFrames = 2147483648.0;

    // Throws DiarizerError::processingFailed naming the argument, before any work, for a frame step not above 0 or
    // not finite, a collar negative or not finite, a segment time not finite, or a timeline past maximumFrames.
    static DERResult compute(std::vector<DERSpeakerSegment> const& ref, std::vector<DERSpeakerSegment> const& hyp,
        double frameStep, double collar);
};

} // namespace velquor

template <>
struct std::hash<velquor::DERSpeakerSegment> {
    std::size_t operator()(velquor::DERSpeakerSegment const& segment) const noexcept
    {
        std::size_t hash = std::hash<std::string> {}(segment.speaker);
        hash = hash * 31 + std::hash<double> {}(segment.start);
        return hash * 31 + std::hash<double> {}(segment.end);
    }
};
