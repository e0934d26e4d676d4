/*
 * Plans how a recording is cut into overlapping chunks and which samples each chunk reads. The
 * chunk length is what the model window leaves after one mel hop and the mel context, and the
 * stride is that length less the overlap, both on the encoder frame grid. From these comes a list
 * of starts, either evenly spaced or moved to a low-energy frame nearby so that a cut tends to
 * fall in a pause. Each start is later turned into a read range, which may reach back before the
 * start and is clipped at the end of the recording.
 */
#include "engine/asr/ChunkProcessor.hpp"

#include "engine/foundation/ASRConstants.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace velquor {
namespace {

constexpr std::int64_t frameSamples = ASRConstants::samplesPerEncoderFrame;
constexpr std::int64_t minimumSharedSamples = 7680; // a start stays this far before the previous chunk's end
constexpr std::int64_t wideSearchFrames = 50;
constexpr std::int64_t narrowSearchFrames = 6;
// This and `narrowFraction` scale the median energy of the searched frames, so the limit follows
// the loudness of the recording. With a median of 0.01 the wide search accepts a minimum up to
// 0.0005, the narrow one up to 0.0035.
constexpr float acceptFraction = 0.05F;
constexpr float narrowFraction = 0.35F;
constexpr float warmupFraction = 0.8F;
constexpr std::int64_t onsetBlockSamples = 320;
constexpr std::int64_t onsetHorizonSamples = 3200;
constexpr float onsetRmsThreshold = 0.003F;

std::int64_t onFrameGrid(std::int64_t samples) { return samples / frameSamples * frameSamples; }

float sumOfSquares(float const* samples, std::int64_t count)
{
    float sum = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        sum += samples[i] * samples[i];
    }
    return sum;
}

struct Search {
    std::vector<float> energies;
    std::int64_t best = 0;
    float bestEnergy = std::numeric_limits<float>::max();

    // Needs at least one energy, so callers check for an empty search first. An even count gives
    // the upper middle: 1, 2, 3, 4 yields 3.
    float median() const
    {
        auto sorted = energies;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// The sums of squares of `lanes` windows of `count` samples, window j starting `j` frames after `first`. The windows
// are summed side by side, each adding its squares in the order a single sum would, so every sum is the same to the
// bit; one at a time, each addition would wait on the one before.
template <std::size_t lanes>
void sideBySideSums(float const* first, std::int64_t count, float* sums)
{
    float partial[lanes] = {};
    for (std::int64_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < lanes; ++j) {
            float const sample = first[static_cast<std::int64_t>(j) * frameSamples + i];
            partial[j] += sample * sample;
        }
    }
    std::copy(partial, partial + lanes, sums);
}

constexpr std::size_t sideBySideLanes = 8;

// A full group of eight goes to the version whose lane count is a constant; a shorter group at the
// end of a search uses the loop below. `lanes` must not exceed eight, the size of `partial`.
void sideBySideSums(float const* first, std::int64_t count, std::size_t lanes, float* sums)
{
    if (lanes == sideBySideLanes) {
        sideBySideSums<sideBySideLanes>(first, count, sums);
        return;
    }
    float partial[sideBySideLanes] = {};
    for (std::int64_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < lanes; ++j) {
            float const sample = first[static_cast<std::int64_t>(j) * frameSamples + i];
            partial[j] += sample * sample;
        }
    }
    std::copy(partial, partial + lanes, sums);
}

} // namespace

ChunkProcessor::ChunkProcessor(std::shared_ptr<AudioSampleSource const> sampleSource, std::int64_t totalSamples,
    AppLogger logger, double overlapSeconds, std::int64_t melContextSamples, std::int64_t noMelWarmupPrefixFrames)
    : sampleSource_(std::move(sampleSource))
    , totalSamples_(totalSamples)
    , logger_(std::move(logger))
    , overlapSeconds_(overlapSeconds)
    , melContextSamples_(melContextSamples)
    , noMelWarmupPrefixFrames_(noMelWarmupPrefixFrames)
{
    // NaN and infinity are refused because strideSamples converts this value to an integer, which
    // is undefined for them. A negative overlap would make the stride longer than a chunk and
    // leave gaps between chunks.
    if (!std::isfinite(overlapSeconds) || overlapSeconds < 0) {
        throw std::invalid_argument("overlapSeconds must be finite and not negative");
    }
}

ChunkProcessor::ChunkGeometry ChunkProcessor::chunkGeometry(
    bool melChunkContext, std::optional<AsrModelVersion> modelVersion) const
{
    ChunkGeometry geometry;
    geometry.melContextSamples = melChunkContext ? melContextSamples_ : 0;
    geometry.chunkSamples = onFrameGrid(std::max<std::int64_t>(
        ASRConstants::maxModelSamples - ASRConstants::melHopSize - geometry.melContextSamples, frameSamples));
    geometry.warmupPrefixSamples
        = modelVersion == AsrModelVersion::v3 && !melChunkContext ? noMelWarmupPrefixFrames_ * frameSamples : 0;
    geometry.strideSamples = strideSamples(geometry.chunkSamples);
    return geometry;
}

std::int64_t ChunkProcessor::strideSamples(std::int64_t chunkSamples) const
{
    // Capping the overlap at half a chunk keeps the stride at half a chunk or more, so the
    // planning loops move forward. With a chunk of 100 frames and an overlap worth 12.5, the
    // overlap rounds down to 12 frames and the stride is 88.
    auto const overlap = onFrameGrid(
        std::min(chunkSamples / 2, static_cast<std::int64_t>(std::floor(overlapSeconds_ * ASRConstants::sampleRate))));
    return onFrameGrid(std::max(chunkSamples - overlap, frameSamples));
}

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::uniformChunkStarts(std::int64_t strideSamples) const
{
    std::vector<ChunkStartDecision> plan { { 0, false } };
    for (auto start = strideSamples; start < totalSamples_; start += strideSamples) {
        plan.push_back({ start, false });
    }
    return plan;
}

// Makes one decision per evenly spaced nominal start. The nominal positions do not shift with the
// starts chosen, so one moved cut does not push the later ones along, but the bounds on each start
// count from the start chosen before it. A wide, strict search goes first, then a narrow, looser
// one, then the nominal position held within the bounds.
std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::quietChunkStarts(
    std::int64_t chunkSamples, std::int64_t strideSamples, bool useWarmupPrefix) const
{
    auto const total = totalSamples_;
    std::vector<ChunkStartDecision> plan { { 0, false } };
    if (strideSamples >= total) {
        return plan;
    }
    auto const lastFrame = (total - 1) / frameSamples;
    std::vector<float> block; // kept from one read to the next
    std::int64_t previous = 0;
    for (auto nominal = strideSamples; nominal < total; nominal += strideSamples) {
        auto const earliest = previous + frameSamples;
        auto const latest = previous + chunkSamples - minimumSharedSamples;
        auto const nominalFrame = nominal / frameSamples;
        // The upper bound is applied last, so it wins when a chunk is so short that the two bounds
        // cross. The check after the decision then restores a forward step.
        auto const defaultStart = std::min(std::max(nominalFrame * frameSamples, earliest), latest);
        auto const search = [&](std::int64_t halfWidth) {
            Search found { {}, defaultStart };
            // Candidates lie after the previous start and no later than `latest`: one run of frames.
            auto const firstFrame
                = std::max({ nominalFrame - halfWidth, std::int64_t { 1 }, previous / frameSamples + 1 });
            auto const finalFrame = std::min({ nominalFrame + halfWidth, lastFrame, latest / frameSamples });
            if (finalFrame < firstFrame) {
                return found;
            }
            found.energies.resize(static_cast<std::size_t>(finalFrame - firstFrame + 1));
            // Windows that end within the recording, a few at a time from one small read that stays in the cache
            // while it is summed (a read of the whole search went out to memory and back).
            auto const wholeUntil = std::min(finalFrame, (total - frameSamples) / frameSamples);
            for (auto f = firstFrame; f <= finalFrame;) {
                auto* energy = found.energies.data() + (f - firstFrame);
                if (f > wholeUntil) {
                    *energy = meanSquareEnergy(f * frameSamples, frameSamples);
                    ++f;
                    continue;
                }
                auto const lanes
                    = static_cast<std::size_t>(std::min<std::int64_t>(sideBySideLanes, wholeUntil - f + 1));
                // `firstFrame` is at least 1, so this read never begins before the recording. The
                // windows are two frames long and start one frame apart, so eight of them need
                // nine frames of samples, not sixteen.
                auto const first = (f - 1) * frameSamples;
                auto const count = (static_cast<std::int64_t>(lanes) + 1) * frameSamples;
                block.resize(static_cast<std::size_t>(count));
                sampleSource_->copySamples(block.data(), first, count);
                sideBySideSums(block.data(), 2 * frameSamples, lanes, energy);
                for (std::size_t j = 0; j < lanes; ++j) {
                    energy[j] /= static_cast<float>(2 * frameSamples);
                }
                f += static_cast<std::int64_t>(lanes);
            }
            for (auto f = firstFrame; f <= finalFrame; ++f) {
                auto const energy = found.energies[static_cast<std::size_t>(f - firstFrame)];
                // The strict comparison keeps the earliest of equal minima: with energies 0.2,
                // 0.1, 0.1 the second frame is chosen. A NaN energy is never chosen.
                if (energy < found.bestEnergy) {
                    found.best = f * frameSamples;
                    found.bestEnergy = energy;
                }
            }
            return found;
        };

        std::optional<ChunkStartDecision> decision;
        auto const wide = search(wideSearchFrames);
        if (!wide.energies.empty()) {
            auto const median = wide.median();
            auto const threshold = median > 0 ? acceptFraction * median : 0.0F;
            if (wide.bestEnergy <= threshold) {
                auto const b = wide.best;
                if (!useWarmupPrefix) {
                    decision = ChunkStartDecision { b, false };
                } else {
                    auto const speech = speechFollows(b);
                    auto const tail = b + chunkSamples - minimumSharedSamples;
                    // `tail` is the latest start the next chunk could take if this one began at
                    // `b`. The quiet frame is kept without weighing `tail` when it does not pull
                    // the chunk earlier than the default, or when `tail` lies beyond the
                    // recording.
                    if (median <= 0 || !speech || b >= defaultStart || tail >= total) {
                        decision = ChunkStartDecision { b, speech };
                    } else {
                        // Starting early also ends the chunk early, so the levels at the default
                        // start and at `tail` decide. With a median of 0.01 the limit is 0.008:
                        // levels of 0.009 and 0.010 keep the default start, while 0.009 and 0.004
                        // take the quiet frame with a warmup prefix.
                        auto const loud = warmupFraction * median;
                        if (meanSquareEnergy(defaultStart, frameSamples) <= loud) {
                            decision = ChunkStartDecision { b, true };
                        } else if (meanSquareEnergy(tail, frameSamples) > loud) {
                            decision = ChunkStartDecision { defaultStart, false };
                        } else {
                            decision = ChunkStartDecision { b, true };
                        }
                    }
                }
            }
        }
        if (!decision) {
            auto const narrow = search(narrowSearchFrames);
            decision = ChunkStartDecision { defaultStart, false };
            if (!narrow.energies.empty()) {
                auto const median = narrow.median();
                if (narrow.bestEnergy <= (median > 0 ? narrowFraction * median : 0.0F)) {
                    decision = ChunkStartDecision { narrow.best, false };
                }
            }
        }
        // Each start must lie after the previous one, or the same audio would be planned again. A
        // start clamped to `total` has nothing to read, and the scheduling loop in process stops
        // there.
        if (decision->start <= previous) {
            decision->start = std::min(previous + strideSamples, total);
        }
        plan.push_back(*decision);
        previous = decision->start;
    }
    return plan;
}

// Returns true at the first block whose RMS reaches the threshold or is NaN. Running out of
// samples before 3200 are examined also counts as speech: from 1000 samples before the end, quiet
// blocks of 320, 320, 320 and 40 still give true.
bool ChunkProcessor::speechFollows(std::int64_t start) const
{
    std::vector<float> block(onsetBlockSamples);
    std::int64_t examined = 0;
    for (auto position = start; examined < onsetHorizonSamples; position += onsetBlockSamples) {
        if (position >= totalSamples_) {
            return true;
        }
        auto const count = std::min(onsetBlockSamples, totalSamples_ - position);
        std::fill(block.begin(), block.end(), 0.0F);
        sampleSource_->copySamples(block.data(), position, count);
        float sum = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            sum += block[static_cast<std::size_t>(i)] * block[static_cast<std::size_t>(i)];
        }
        auto const rms = std::sqrt(sum / static_cast<float>(count));
        if (std::isnan(rms) || rms >= onsetRmsThreshold) {
            return true;
        }
        examined += count;
    }
    return false;
}

// Averages only over the part of the window inside the recording. With 10000 samples, a centre of
// 9000 and a half width of 1280, it reads 7720 up to 10000 and divides by 2280, so clipping does
// not make a loud window look quiet.
float ChunkProcessor::meanSquareEnergy(std::int64_t center, std::int64_t halfWidth) const
{
    auto const from = std::max<std::int64_t>(center - halfWidth, 0);
    auto const to = std::min(center + halfWidth, totalSamples_);
    if (to <= from) {
        return 0;
    }
    std::vector<float> window(static_cast<std::size_t>(to - from), 0.0F);
    sampleSource_->copySamples(window.data(), from, to - from);
    return sumOfSquares(window.data(), to - from) / static_cast<float>(window.size());
}

std::optional<ChunkProcessor::ChunkWindow> ChunkProcessor::chunkWindow(
    std::int64_t k, ChunkStartDecision const& decision, ChunkGeometry const& geometry) const
{
    auto const s = decision.start;
    // A start closer to 0 than the prefix length gets a shorter prefix, so the read does not begin
    // before the recording.
    auto const prefix = k > 0 && decision.useWarmupPrefix ? std::min(s, geometry.warmupPrefixSamples) : 0;
    ChunkWindow window;
    // The prefix takes room from the chunk instead of adding to it. Counted in frames, a start of
    // 100, a chunk of 180 and a prefix of 8 read from 92 up to 272, still 180 frames.
    window.nominalEnd = s + std::max(geometry.chunkSamples - prefix, frameSamples);
    window.end = std::min(window.nominalEnd, totalSamples_);
    if (s >= window.end) {
        return std::nullopt;
    }
    auto const context = prefix > 0 ? prefix : (k > 0 ? geometry.melContextSamples : 0);
    window.readStart = s - context;
    window.readCount = window.end - s + context;
    window.isLast = window.nominalEnd >= totalSamples_;
    // The decode counts frames from the first sample read, context included, so the offset starts there too: from `s`
    // every token after the first chunk would come one frame late.
    window.startSample = window.readStart;
    // Prefix samples are not reported as context; `warmupStartFrame` marks where the chunk proper
    // begins instead.
    window.contextSamples = prefix > 0 ? 0 : context;
    if (prefix > 0) {
        window.warmupStartFrame = s / frameSamples;
    }
    return window;
}

} // namespace velquor
