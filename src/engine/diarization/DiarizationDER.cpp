/*
 * Scores a hypothesis of who spoke when against a reference by cutting the timeline into frames of
 * frameStep seconds. compute() checks its input, paints both segment lists into tables of frames
 * by speakers, and pairs hypothesis speakers with reference speakers by the frames they share. It
 * then counts missed, false-alarm and confused speaker frames outside the collar. Speakers are
 * indices throughout and turn back into labels only for the final mapping.
 */
#include "engine/diarization/DiarizationDER.hpp"

#include "engine/diarization/DiarizerError.hpp"
#include "engine/diarization/detail/OverlapAssignment.hpp"
#include "engine/foundation/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace velquor {

namespace {

using Segments = std::vector<DERSpeakerSegment>;

// Labels in order of first appearance.
struct SpeakerList {
    std::vector<std::string> labels;
    std::vector<std::size_t> segmentSpeaker; // the label index of each segment

    explicit SpeakerList(Segments const& segments)
    {
        std::unordered_map<std::string, std::size_t> index;
        segmentSpeaker.reserve(segments.size());
        for (auto const& segment : segments) {
            // A new label takes the next free index and a known one keeps its own, so segments of
            // B, A, B get 0, 1, 0.
            auto const [found, added] = index.try_emplace(segment.speaker, labels.size());
            if (added) {
                labels.push_back(segment.speaker);
            }
            segmentSpeaker.push_back(found->second);
        }
    }

    std::size_t count() const { return labels.size(); }
};

void checkTimes(Segments const& segments, char const* name)
{
    for (std::size_t index = 0; index < segments.size(); ++index) {
        for (auto const& [field, value] :
            { std::pair { "start", segments[index].start }, std::pair { "end", segments[index].end } }) {
            // NaN would slip through the later clamp and reach an integer cast, so times must be
            // finite before a frame is computed.
            if (!std::isfinite(value)) {
                throw DiarizerError::processingFailed(std::string(name) + "[" + std::to_string(index) + "]." + field
                    + " is not finite: " + shortestDoubleText(value));
            }
        }
    }
}

double largestEnd(Segments const& ref, Segments const& hyp)
{
    // Starting from 0 means that empty lists, or ends that are all negative, still give a timeline
    // of one frame.
    double largest = 0;
    for (auto const* segments : { &ref, &hyp }) {
        for (auto const& segment : *segments) {
            largest = std::max(largest, segment.end);
        }
    }
    return largest;
}

// The frame count; every argument is checked first, so nothing is allocated for a call outside the contract.
std::size_t checkedFrameCount(Segments const& ref, Segments const& hyp, double frameStep, double collar)
{
    if (!(frameStep > 0) || !std::isfinite(frameStep)) {
        throw DiarizerError::processingFailed(
            "frameStep must be finite and greater than 0: " + shortestDoubleText(frameStep));
    }
    if (!(collar >= 0) || !std::isfinite(collar)) {
        throw DiarizerError::processingFailed("collar must be finite and 0 or more: " + shortestDoubleText(collar));
    }
    checkTimes(ref, "ref");
    checkTimes(hyp, "hyp");
    double const largest = largestEnd(ref, hyp);
    // An end at 1 s with a step of 0.4 s gives ceil(2.5) + 1 = 4 frames. If the division overflows
    // to infinity, the negated test below refuses it.
    double const frames = std::ceil(largest / frameStep) + 1;
    if (!(frames <= DiarizationDER::maximumFrames)) {
        throw DiarizerError::processingFailed("the timeline to " + shortestDoubleText(largest) + " s at frameStep "
            + shortestDoubleText(frameStep) + " exceeds 2147483648 frames");
    }
    return static_cast<std::size_t>(frames);
}

// A frame position clamped to [0, frames] before it becomes an integer, so that no time converts out of range.
std::size_t clampedFrame(double position, std::size_t frames)
{
    return static_cast<std::size_t>(std::clamp(position, 0.0, static_cast<double>(frames)));
}

// The nearest frame; halfway goes to the lower one.
double frameIndex(double time, double frameStep) { return std::ceil(time / frameStep - 0.5); }

// One row of `speakers` cells per frame.
std::vector<char> activity(Segments const& segments, SpeakerList const& speakers, std::size_t frames, double frameStep)
{
    std::vector<char> active(frames * speakers.count(), 0);
    for (std::size_t index = 0; index < segments.size(); ++index) {
        auto const& segment = segments[index];
        // Empty and reversed segments mark no frame, though their speaker keeps a column and their
        // end still counts towards the timeline's length.
        if (!(segment.end > segment.start)) {
            continue;
        }
        // The last frame is exclusive, so segments that meet at one time share no frame. At a step
        // of 0.5 s, 0.25 to 1.5 s covers frames 0, 1 and 2.
        auto const first = clampedFrame(frameIndex(segment.start, frameStep), frames);
        auto const last = clampedFrame(frameIndex(segment.end, frameStep), frames);
        for (auto frame = first; frame < last; ++frame) {
            // The cell is set, not added to, so overlapping segments of one speaker count once;
            // the counting in compute() relies on cells being 0 or 1.
            active[frame * speakers.count() + speakers.segmentSpeaker[index]] = 1;
        }
    }
    return active;
}

std::vector<char> scoringMask(Segments const& ref, std::size_t frames, double frameStep, double collar)
{
    std::vector<char> scored(frames, 1);
    if (!(collar > 0)) {
        return scored;
    }
    // Only reference boundaries get a collar; those of the hypothesis do not affect which frames
    // are scored.
    for (auto const& segment : ref) {
        if (!(segment.end > segment.start)) {
            continue;
        }
        for (double const boundary : { segment.start, segment.end }) {
            // The collar is a total width, half on each side, rounded outwards to whole frames. A
            // boundary at 2 s with collar and step both 0.5 s spans 3.5 to 4.5, so frames 3 and 4
            // go unscored.
            auto const first = clampedFrame(std::floor((boundary - collar / 2) / frameStep), frames);
            auto const last = clampedFrame(std::ceil((boundary + collar / 2) / frameStep), frames);
            std::fill(scored.begin() + static_cast<std::ptrdiff_t>(first),
                scored.begin() + static_cast<std::ptrdiff_t>(last), 0);
        }
    }
    return scored;
}

} // namespace

DERResult DiarizationDER::compute(Segments const& ref, Segments const& hyp, double frameStep, double collar)
{
    auto const frames = checkedFrameCount(ref, hyp, frameStep, collar);
    // This comes after the checks, so a bad frameStep or collar throws even when both lists are
    // empty.
    if (ref.empty() && hyp.empty()) {
        return {};
    }
    SpeakerList const refSpeakers(ref);
    SpeakerList const hypSpeakers(hyp);
    auto const r = refSpeakers.count();
    auto const h = hypSpeakers.count();
    auto const refActive = activity(ref, refSpeakers, frames, frameStep);
    auto const hypActive = activity(hyp, hypSpeakers, frames, frameStep);

    // Every frame counts for the pairing, the collared ones too.
    std::vector<std::int64_t> overlap(h * r, 0);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        char const* refRow = refActive.data() + frame * r;
        char const* hypRow = hypActive.data() + frame * h;
        for (std::size_t hypIndex = 0; hypIndex < h; ++hypIndex) {
            if (hypRow[hypIndex] == 0) {
                continue;
            }
            for (std::size_t refIndex = 0; refIndex < r; ++refIndex) {
                // A frame with several speakers on both sides adds to each pair of them: two
                // against two raises four cells.
                overlap[hypIndex * r + refIndex] += refRow[refIndex];
            }
        }
    }
    auto const assigned = detail::maximumOverlapAssignment(overlap, h, r);
    auto const scored = scoringMask(ref, frames, frameStep, collar);

    std::int64_t missFrames = 0;
    std::int64_t falseAlarmFrames = 0;
    std::int64_t confusionFrames = 0;
    std::int64_t refFrames = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        if (scored[frame] == 0) {
            continue;
        }
        char const* refRow = refActive.data() + frame * r;
        char const* hypRow = hypActive.data() + frame * h;
        // Speakers are counted, not just speech, so a frame where two reference speakers overlap
        // weighs twice in refFrames.
        std::int64_t const refCount = std::count(refRow, refRow + r, 1);
        std::int64_t hypCount = 0;
        std::int64_t correct = 0;
        for (std::size_t hypIndex = 0; hypIndex < h; ++hypIndex) {
            if (hypRow[hypIndex] != 0) {
                ++hypCount;
                // A hypothesis speaker is correct only where its paired reference speaker is
                // active in the same frame; one without a pair is never correct.
                correct += assigned[hypIndex] && refRow[*assigned[hypIndex]] != 0 ? 1 : 0;
            }
        }
        // Surplus speakers on either side are misses or false alarms, and the rest that do not
        // match are confusion. Two reference speakers against three, one of them correct, give no
        // miss, one false alarm and 2 - 1 = 1 confused.
        missFrames += std::max<std::int64_t>(refCount - hypCount, 0);
        falseAlarmFrames += std::max<std::int64_t>(hypCount - refCount, 0);
        confusionFrames += std::min(refCount, hypCount) - correct;
        refFrames += refCount;
    }

    DERResult result;
    result.miss = static_cast<double>(missFrames) * frameStep;
    result.falseAlarm = static_cast<double>(falseAlarmFrames) * frameStep;
    result.confusion = static_cast<double>(confusionFrames) * frameStep;
    result.totalRefSpeech = static_cast<double>(refFrames) * frameStep;
    // Without scored reference speech there is nothing to divide by, so der keeps its default even
    // when false alarms were counted.
    if (result.totalRefSpeech > 0) {
        result.der = (result.falseAlarm + result.miss + result.confusion) / result.totalRefSpeech;
    }
    for (std::size_t hypIndex = 0; hypIndex < h; ++hypIndex) {
        // Hypothesis speakers left without a pair do not appear in the mapping, so a lookup there
        // can come up empty.
        if (assigned[hypIndex]) {
            result.mapping.emplace(hypSpeakers.labels[hypIndex], refSpeakers.labels[*assigned[hypIndex]]);
        }
    }
    return result;
}

} // namespace velquor
