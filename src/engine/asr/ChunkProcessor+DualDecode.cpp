/*
 * Transcribes a recording window by window after trying three ways of placing the windows: quiet
 * starts without warmup (A), quiet starts with a warmup prefix (B) and uniform starts (C). The
 * first window is decoded once under plan A, then up to three more are decoded under each plan and
 * compared by token count, confidence and agreement. The winning plan decodes the rest, and its
 * probe results are reused. The token lists are then merged in window order and assembled into one
 * result.
 */
#include "engine/asr/ChunkProcessor.hpp"

#include "engine/asr/AsrManager.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "runtime/Errors.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace velquor {
namespace {

// Samples per encoder frame, the unit that turns sample positions into frame numbers: 239360 / 187
// = 1280.
constexpr std::int64_t windowGrain = ASRConstants::samplesPerEncoderFrame;
constexpr std::int64_t nominalWindowSamples = 239360; // 187 frames
constexpr std::int64_t longestWarmupSamples = 8960; // 7 frames, apart from the parallel path's own prefix
constexpr std::int64_t maxProbeWindows = 3;

std::int64_t tokenCount(std::vector<std::vector<ChunkToken>> const& lists)
{
    std::int64_t count = 0;
    for (auto const& list : lists) {
        count += static_cast<std::int64_t>(list.size());
    }
    return count;
}

// The mean runs over tokens, not windows, so a window with many tokens weighs more. Negative
// infinity for no tokens keeps an empty plan from ever looking more confident than another.
float meanConfidence(std::vector<std::vector<ChunkToken>> const& lists)
{
    float sum = 0;
    for (auto const& list : lists) {
        for (auto const& token : list) {
            sum += token.confidence;
        }
    }
    auto const count = tokenCount(lists);
    return count > 0 ? sum / static_cast<float>(count) : -std::numeric_limits<float>::infinity();
}

// The shortest text that reads back as the same float; a whole number keeps one decimal.
std::string shortest(float value)
{
    char buffer[64];
    auto const [end, error] = std::to_chars(std::begin(buffer), std::end(buffer), value);
    std::string text(buffer, end);
    // 1 becomes "1.0", while "0.93", "1e+10" and "inf" stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace

// Decodes sequentially on one manager, the first worker or, without workers, `manager` itself.
// Cancellation is checked before each window after the first, so a stop request does not wait for
// the whole recording.
lumora::Task<ASRResult> ChunkProcessor::processWithDualDecode(std::shared_ptr<AsrManager> manager,
    std::vector<std::shared_ptr<AsrManager>> workers, std::int64_t decoderLayers, std::int64_t maxModelSamples,
    std::chrono::nanoseconds startUptime, ProgressHandler progressHandler, std::optional<Language> language) const
{
    AppLogger const logger("ChunkProcessor");
    auto const stride = strideSamples(nominalWindowSamples);
    auto const planA = quietChunkStarts(nominalWindowSamples, stride, false);
    auto const planB = quietChunkStarts(nominalWindowSamples, stride, true);
    auto const planC = uniformChunkStarts(stride);
    auto const worker = workers.empty() ? manager : workers.front();
    auto const stopToken = co_await lumora::currentStopToken();
    auto const total = totalSamples_;

    auto const prefixOf = [](ChunkStartDecision const& entry, bool warmup) {
        // Capping the prefix at the window's start keeps the read position from going below sample
        // 0: a start of 5120 gets a prefix of 5120, not 8960.
        return entry.useWarmupPrefix && warmup ? std::min(entry.start, longestWarmupSamples) : 0;
    };
    auto const decodeWindow = [&](ChunkStartDecision const& entry, bool warmup) -> std::vector<ChunkToken> {
        auto const s = entry.start;
        auto const p = prefixOf(entry, warmup);
        // The prefix uses up part of the window. With 8960 prefix samples, 230400 remain for new
        // audio, and the total stays at 239360.
        auto const length = std::max(nominalWindowSamples - p, windowGrain);
        auto const e = std::min(s + length, total);
        if (s >= e) {
            return {};
        }
        auto const r = s - p;
        auto const c = e - r;
        // The buffer is filled up with zeros to the model's input size; validSampleCount below
        // carries how many samples are real audio.
        std::vector<float> samples(static_cast<std::size_t>(std::max(c, maxModelSamples)), 0.0F);
        sampleSource_->copySamples(samples.data(), r, c);
        // Each window starts from a fresh decoder state, so results do not depend on the windows
        // decoded before it. The probe relies on this when it decodes the same stretch under
        // several plans.
        auto state = TdtDecoderState::make(decoderLayers);
        state.reset();
        AsrManager::InferenceRequest request;
        request.validSampleCount = c;
        // Rounded up, so a partly filled last frame counts: 1281 samples make 2 frames.
        request.actualAudioFrames = (c + windowGrain - 1) / windowGrain;
        request.contextFrameAdjustment = 0;
        request.isLastChunk = s + length >= total;
        // Counted from the prefix, whereas emitFromGlobalFrame below is counted from the window's
        // own start. For a start at sample 128000 with a full prefix these are frames 93 and 100.
        request.globalFrameOffset = r / windowGrain;
        request.language = language;
        if (p > 0) {
            request.emitFromGlobalFrame = s / windowGrain;
            request.startFrameOverride = 0;
        }
        auto const [hypothesis, encoderLength] = worker->runInference(samples, state, request, stopToken);
        return tokensOf(hypothesis, encoderLength);
    };
    auto const report = [&](double fraction) {
        if (progressHandler) {
            progressHandler(std::min(fraction, 1.0));
        }
    };

    auto const n = static_cast<std::int64_t>(planA.size());
    std::vector<std::vector<ChunkToken>> chunkLists;
    // This list is kept whichever plan wins, so the probe starts at window 1.
    chunkLists.push_back(decodeWindow(planA.front(), false));
    report(1.0 / static_cast<double>(n));

    std::vector<std::vector<ChunkToken>> probeA;
    std::vector<std::vector<ChunkToken>> probeB;
    std::vector<std::vector<ChunkToken>> probeC;
    // One window gives no probe, three windows give 2, ten give 3.
    auto const probeDepth = n > 1 ? std::min(n - 1, maxProbeWindows) : 0;
    lumora::throwIfCancelled(stopToken);
    for (std::int64_t i = 1; i <= probeDepth; ++i) {
        lumora::throwIfCancelled(stopToken);
        auto const index = static_cast<std::size_t>(i);
        auto listA = decodeWindow(planA[index], false);
        // Plan B's window equals plan A's when it has the same start and no prefix, so the list is
        // copied instead of decoded again. A plan that has run out of windows also takes A's list,
        // which keeps the three probes equally long.
        bool const bSame
            = index >= planB.size() || (prefixOf(planB[index], true) == 0 && planB[index].start == planA[index].start);
        probeB.push_back(bSame ? listA : decodeWindow(planB[index], true));
        // Plan C never uses a prefix, so equal starts are enough.
        bool const cSame = index >= planC.size() || planC[index].start == planA[index].start;
        probeC.push_back(cSame ? listA : decodeWindow(planC[index], false));
        probeA.push_back(std::move(listA));
    }

    // Half the overlap, in whole frames: an overlap of 2 s with frames of 0.08 s gives 12.
    auto const tolerance = static_cast<std::int64_t>(overlapSeconds_ / ASRConstants::secondsPerEncoderFrame) / 2;
    auto const probe = DualDecodeProbe::measure(probeA, probeB, probeC, tolerance);
    auto const chosen = probe.choice();
    logger.debug(probe.line());

    auto const& chosenLists = chosen == 'A' ? probeA : chosen == 'B' ? probeB : probeC;
    auto const& chosenPlan = chosen == 'A' ? planA : chosen == 'B' ? planB : planC;
    chunkLists.insert(chunkLists.end(), chosenLists.begin(), chosenLists.end());
    if (n > 1) {
        report(static_cast<double>(probeDepth + 1) / static_cast<double>(n));
    }
    // Plans may differ in length while progress is measured against plan A's, so the fraction can
    // pass 1; `report` caps it. Only plan B decodes with the warmup prefix.
    for (auto i = probeDepth + 1; i < static_cast<std::int64_t>(chosenPlan.size()); ++i) {
        lumora::throwIfCancelled(stopToken);
        chunkLists.push_back(decodeWindow(chosenPlan[static_cast<std::size_t>(i)], chosen == 'B'));
        report(static_cast<double>(i + 1) / static_cast<double>(n));
    }

    auto const merged = mergeChunkLists(chunkLists, *manager->vocabulary());
    co_return assemble(*manager, merged, startUptime);
}

// With no tokens in A there is nothing to divide by, so the ratios and the agreement keep their
// initial values, and choice() tests the same count before it reads them.
ChunkProcessor::DualDecodeProbe ChunkProcessor::DualDecodeProbe::measure(std::vector<std::vector<ChunkToken>> const& a,
    std::vector<std::vector<ChunkToken>> const& b, std::vector<std::vector<ChunkToken>> const& c,
    std::int64_t toleranceFrames)
{
    DualDecodeProbe probe;
    probe.countA = tokenCount(a);
    probe.countB = tokenCount(b);
    probe.countC = tokenCount(c);
    probe.meanA = meanConfidence(a);
    probe.meanB = meanConfidence(b);
    probe.meanC = meanConfidence(c);
    if (probe.countA == 0) {
        return probe;
    }
    probe.ratioB = static_cast<float>(probe.countB) / static_cast<float>(probe.countA);
    probe.ratioC = static_cast<float>(probe.countC) / static_cast<float>(probe.countA);
    std::int64_t matched = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (auto const& token : a[i]) {
            auto const& others = i < c.size() ? c[i] : std::vector<ChunkToken> {};
            // An A token agrees when the same window of C holds its id within the tolerance.
            // Matches are not paired off, so one C token can confirm several A tokens.
            matched += std::any_of(others.begin(), others.end(), [&](ChunkToken const& other) {
                return other.tokenId == token.tokenId && std::abs(other.timestamp - token.timestamp) <= toleranceFrames;
            });
        }
    }
    probe.agreement = static_cast<float>(matched) / static_cast<float>(probe.countA);
    return probe;
}

// Plan A is the default and C is tried before B. C must find clearly more tokens while agreeing
// with A: 48 against 40 (1.2), agreement 0.8 and means of 0.90 and 0.91 choose C. B must find
// somewhat fewer tokens with higher confidence: 30 against 40 (0.75) with a mean of 0.92 against
// 0.90 chooses B. At a ratio below 0.6, B is refused however confident it is.
char ChunkProcessor::DualDecodeProbe::choice() const
{
    if (countA == 0) {
        return 'A';
    }
    if (ratioC >= 1.15F && agreement >= 0.75F && meanC >= meanA - 0.03F && meanC <= meanA + 0.03F) {
        return 'C';
    }
    if (ratioB >= 0.6F && ratioB <= 0.9F && meanB > meanA + 0.001F) {
        return 'B';
    }
    return 'A';
}

std::string ChunkProcessor::DualDecodeProbe::line() const
{
    return "[dual-decode probe] A=(n=" + std::to_string(countA) + ", conf=" + shortest(meanA)
        + ") B=(n=" + std::to_string(countB) + ", conf=" + shortest(meanB) + ") C=(n=" + std::to_string(countC)
        + ", conf=" + shortest(meanC) + ") B/A=" + shortest(ratioB) + " C/A=" + shortest(ratioC)
        + " C-agree=" + shortest(agreement) + " -> " + choice();
}

} // namespace velquor
