// Speech segments of a whole signal from its per-window probabilities: hysteresis between two thresholds, a minimum
// speech and silence, a forced split of long runs at the best earlier pause, then a pad around every segment.
#include "engine/asr/vad/VadManager.hpp"

#include "engine/foundation/ArrayAudioSampleSource.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace velquor {
namespace {

// One pause inside a speech run.
struct CandidateSilence {
    std::int64_t start = 0; // sample where the pause began
    std::int64_t duration = 0; // samples
    float minProbability = 1.0F; // lowest window probability below the silence threshold during it
};

using SamplePair = std::pair<std::int64_t, std::int64_t>;

// State machine over the windows of one signal: window() takes them in rising order, then finish()
// is called once. While triggered_ is set, start_ is the first sample of the run, pendingStart_
// the start of the pause under way, and candidates_ the ended pauses from which forcedSplit()
// picks its cut.
class WindowPass {
public:
    WindowPass(VadSegmentationConfig const& config, float baseThreshold, std::int64_t total)
        : config_(config)
        , startThreshold_(config.startThreshold(baseThreshold))
        , silenceThreshold_(config.effectiveNegativeThreshold(baseThreshold))
        , minSpeech_(config.minSpeechSamples())
        , minSilence_(config.minSilenceSamples())
        , minPause_(config.minSilenceAtMaxSpeechSamples())
        , maxSpeech_(config.maxSpeechSamples())
        , total_(total)
    {
    }

    // A pause that ends at this window is recorded before the length check, so forcedSplit() can
    // already choose it. A probability between the two thresholds neither opens a run nor clears a
    // pending pause.
    void window(std::int64_t cur, float p)
    {
        if (p >= startThreshold_) {
            // Quiet from 8192 and speech again at 16384 make a pause of 8192 samples, kept as a
            // candidate only when minPause_ is smaller than that.
            if (pendingStart_ && cur - *pendingStart_ > minPause_) {
                candidates_.push_back({ *pendingStart_, cur - *pendingStart_, pendingMinimum_.value_or(1.0F) });
            }
            clearPending();
            if (!triggered_) {
                triggered_ = true;
                start_ = cur;
                return;
            }
        } else if (!triggered_) {
            return;
        }
        if (maxSpeech_ && cur - start_ > *maxSpeech_) {
            forcedSplit(cur, p);
            return;
        }
        silence(cur, p);
    }

    std::vector<SamplePair> finish()
    {
        // A run still open reaches to the end of the signal, including a last pause too short to
        // have closed it. start_ can lie past total_ when a caller hands in more results than the
        // signal has windows.
        if (triggered_ && start_ < total_ && total_ - start_ >= minSpeech_) {
            segments_.emplace_back(start_, total_);
        }
        // Leaves segments_ moved from, so the pass is spent after this.
        return std::move(segments_);
    }

private:
    void silence(std::int64_t cur, float p)
    {
        // pendingStart_ stays in place, so the pause goes on counting through a window between the
        // thresholds, but only a window below the silence threshold can close the run.
        if (p >= silenceThreshold_) {
            return;
        }
        if (!pendingStart_) {
            pendingStart_ = cur;
        }
        if (!pendingMinimum_ || *pendingMinimum_ > p) {
            pendingMinimum_ = p;
        }
        // Measured between window starts: with minSilence_ at 5000 and a pause begun at 4096, the
        // window at 8192 gives 4096 and waits, while the one at 12288 gives 8192 and ends the
        // speech back at 4096.
        if (cur - *pendingStart_ < minSilence_) {
            return;
        }
        endAt(*pendingStart_);
    }

    // The speech ends at `at`: kept when long enough, and the run's state cleared.
    void endAt(std::int64_t at)
    {
        append(at);
        triggered_ = false;
        clearPending();
        candidates_.clear();
    }

    void append(std::int64_t cut)
    {
        // The first test refuses an empty segment even when minSpeech_ is 0. A run that is too
        // short is dropped, not joined to its neighbour.
        if (start_ < cut && cut - start_ >= minSpeech_) {
            segments_.emplace_back(start_, std::min(cut, total_));
        }
    }

    // The longest of the pauses that `qualifies` accepts, the earliest among equals.
    template <typename Qualifies>
    CandidateSilence const* longest(Qualifies qualifies) const
    {
        CandidateSilence const* best = nullptr;
        for (auto const& candidate : candidates_) {
            if (qualifies(candidate) && (!best || candidate.duration > best->duration)) {
                best = &candidate;
            }
        }
        return best;
    }

    // Cuts a run that has outgrown maxSpeech_. The longest pause quiet enough for the split
    // threshold wins; failing that, the longest or the latest pause, as the config says; with no
    // pause at all, the cut falls at the current window.
    void forcedSplit(std::int64_t cur, float p)
    {
        auto const splitThreshold = config_.silenceThresholdForSplit();
        auto const* chosen
            = longest([&](CandidateSilence const& candidate) { return candidate.minProbability <= splitThreshold; });
        if (!chosen && !candidates_.empty()) {
            chosen = config_.useMaxPossibleSilenceAtMaxSpeech() ? longest([](CandidateSilence const&) { return true; })
                                                                : &candidates_.back();
        }
        // Copied because chosen points into candidates_, which is cleared before the pause is last
        // read.
        std::optional<CandidateSilence> const pause = chosen ? std::optional(*chosen) : std::nullopt;
        append(pause ? pause->start : cur);
        candidates_.clear();
        // With no pause, or one that ended at this very window, nothing of the run is left to
        // carry on, and a later window at or above the start threshold has to open the next.
        if (!pause || pause->start + pause->duration >= cur) {
            triggered_ = false;
            clearPending();
            return;
        }
        // The pause belongs to neither side: one of 8192 samples from 40960 ends the first segment
        // at 40960 and lets the run go on from 49152.
        start_ = pause->start + pause->duration;
        if (p < silenceThreshold_) {
            pendingStart_ = cur;
            pendingMinimum_ = p;
            // silence() is not called for this window, so a minimum silence of zero has to end the
            // run here.
            if (minSilence_ == 0) {
                endAt(cur);
            }
        } else {
            clearPending();
        }
    }

    void clearPending()
    {
        pendingStart_.reset();
        pendingMinimum_.reset();
    }

    // Held by reference, so the config must outlive the pass.
    VadSegmentationConfig const& config_;
    float const startThreshold_;
    float const silenceThreshold_;
    std::int64_t const minSpeech_;
    std::int64_t const minSilence_;
    std::int64_t const minPause_;
    std::optional<std::int64_t> const maxSpeech_;
    std::int64_t const total_;

    bool triggered_ = false;
    std::int64_t start_ = 0;
    std::optional<std::int64_t> pendingStart_;
    std::optional<float> pendingMinimum_;
    std::vector<CandidateSilence> candidates_;
    std::vector<SamplePair> segments_;
};

// Each segment grows by the pad on both sides; a gap narrower than two pads is shared half and half. Then every
// segment is clamped to the signal, and those left empty are dropped.
void widen(std::vector<SamplePair>& segments, std::int64_t pad, std::int64_t total)
{
    if (segments.empty()) {
        return;
    }
    segments.front().first = std::max<std::int64_t>(0, saturatingAdd(segments.front().first, -pad));
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        // Both edges are still unpadded here, since each round moves only the two edges around its
        // own gap. With a pad of 100, a gap of 150 gives a shift of 75 and the segments meet
        // without overlapping.
        auto const gap = segments[i + 1].first - segments[i].second;
        auto const shift = gap / 2 < pad ? gap / 2 : pad; // gap < 2 * pad without doubling the pad
        segments[i].second = std::min(saturatingAdd(segments[i].second, shift), total);
        segments[i + 1].first = std::max<std::int64_t>(0, saturatingAdd(segments[i + 1].first, -shift));
    }
    segments.back().second = std::min(saturatingAdd(segments.back().second, pad), total);
    for (auto& [start, end] : segments) {
        start = std::max<std::int64_t>(0, std::min(start, total));
        // Taking at least start keeps the pair in order, so a segment wholly past the end
        // collapses to equal edges and is erased below.
        end = std::max(start, std::min(end, total));
    }
    std::erase_if(segments, [](SamplePair const& segment) { return segment.first == segment.second; });
}

} // namespace

// Takes no lock itself; the coroutines below hold the mutex when they call it.
std::vector<VadSegment> VadManager::segmentsOf(
    std::vector<VadResult> const& results, std::int64_t totalSamples, VadSegmentationConfig const& config) const
{
    std::vector<VadSegment> segments;
    if (results.empty() || totalSamples <= 0) {
        return segments;
    }
    WindowPass pass(config, config_.defaultThreshold, totalSamples);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // Only the index gives a window its position, so results must hold one entry for each
        // consecutive chunk from the start of the signal.
        pass.window(static_cast<std::int64_t>(i) * chunkSize, results[i].probability);
    }
    auto pairs = pass.finish();
    widen(pairs, config.padSamples(), totalSamples);
    segments.reserve(pairs.size());
    for (auto const& [start, end] : pairs) {
        auto const from = std::clamp<std::int64_t>(start, 0, totalSamples);
        auto const to = std::clamp<std::int64_t>(end, from, totalSamples);
        segments.push_back({ static_cast<double>(from) / sampleRate, static_cast<double>(to) / sampleRate });
    }
    return segments;
}

lumora::Task<std::vector<VadSegment>> VadManager::segmentSpeech(
    std::vector<VadResult> results, std::int64_t totalSamples, VadSegmentationConfig config)
{
    std::lock_guard lock(mutex_);
    co_return segmentsOf(results, totalSamples, config);
}

lumora::Task<std::vector<VadSegment>> VadManager::segmentSpeech(
    std::vector<float> samples, VadSegmentationConfig config)
{
    std::lock_guard lock(mutex_);
    // Read before the move below empties samples.
    auto const total = static_cast<std::int64_t>(samples.size());
    auto const results = processWindows(ArrayAudioSampleSource(std::move(samples)));
    co_return segmentsOf(results, total, config);
}

lumora::Task<std::vector<std::vector<float>>> VadManager::segmentSpeechAudio(
    std::vector<float> samples, VadSegmentationConfig config)
{
    std::lock_guard lock(mutex_);
    auto const count = static_cast<std::int64_t>(samples.size());
    auto const source = std::make_shared<ArrayAudioSampleSource>(std::move(samples));
    auto const segments = segmentsOf(processWindows(*source), count, config);
    std::vector<std::vector<float>> pieces;
    pieces.reserve(segments.size());
    auto const& all = source->samples();
    for (auto const& segment : segments) {
        // The segment comes back from seconds to samples, where rounding may shift an edge; the
        // clamps keep both iterators inside the signal and in order.
        auto const from = std::clamp<std::int64_t>(segment.startSample(sampleRate), 0, count);
        auto const to = std::clamp<std::int64_t>(segment.endSample(sampleRate), from, count);
        pieces.emplace_back(all.begin() + from, all.begin() + to);
    }
    co_return pieces;
}

} // namespace velquor
