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

    float median() const
    {
        auto sorted = energies;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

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

std::vector<ChunkProcessor::ChunkStartDecision> ChunkProcessor::quietChunkStarts(
    std::int64_t chunkSamples, std::int64_t strideSamples, bool useWarmupPrefix) const
{
    auto const total = totalSamples_;
    std::vector<ChunkStartDecision> plan { { 0, false } };
    if (strideSamples >= total) {
        return plan;
    }
    auto const lastFrame = (total - 1) / frameSamples;
    std::int64_t previous = 0;
    for (auto nominal = strideSamples; nominal < total; nominal += strideSamples) {
        auto const earliest = previous + frameSamples;
        auto const latest = previous + chunkSamples - minimumSharedSamples;
        auto const nominalFrame = nominal / frameSamples;
        auto const defaultStart = std::min(std::max(nominalFrame * frameSamples, earliest), latest);
        // The window energy around `center`, from a span already read.
        auto const spanEnergy = [total](std::vector<float> const& span, std::int64_t spanStart, std::int64_t center) {
            auto const from = std::max<std::int64_t>(center - frameSamples, 0);
            auto const to = std::min(center + frameSamples, total);
            if (to <= from) {
                return 0.0F;
            }
            return sumOfSquares(span.data() + (from - spanStart), to - from) / static_cast<float>(to - from);
        };
        auto const search = [&](std::int64_t halfWidth) {
            Search found { {}, defaultStart };
            auto const firstFrame = std::max<std::int64_t>(nominalFrame - halfWidth, 1);
            auto const finalFrame = std::min(nominalFrame + halfWidth, lastFrame);
            // The candidates' windows overlap: read their span from the source once.
            auto const spanStart = std::max<std::int64_t>(firstFrame * frameSamples - frameSamples, 0);
            auto const spanEnd = std::min(finalFrame * frameSamples + frameSamples, total);
            std::vector<float> span(static_cast<std::size_t>(std::max<std::int64_t>(spanEnd - spanStart, 0)), 0.0F);
            sampleSource_->copySamples(span.data(), spanStart, static_cast<std::int64_t>(span.size()));
            for (auto f = firstFrame; f <= finalFrame; ++f) {
                auto const candidate = f * frameSamples;
                if (candidate <= previous || candidate > latest) {
                    continue;
                }
                auto const energy = spanEnergy(span, spanStart, candidate);
                found.energies.push_back(energy);
                if (energy < found.bestEnergy) {
                    found.best = candidate;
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
                    if (median <= 0 || !speech || b >= defaultStart || tail >= total) {
                        decision = ChunkStartDecision { b, speech };
                    } else {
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
        if (decision->start <= previous) {
            decision->start = std::min(previous + strideSamples, total);
        }
        plan.push_back(*decision);
        previous = decision->start;
    }
    return plan;
}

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
    auto const prefix = k > 0 && decision.useWarmupPrefix ? std::min(s, geometry.warmupPrefixSamples) : 0;
    ChunkWindow window;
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
    window.contextSamples = prefix > 0 ? 0 : context;
    if (prefix > 0) {
        window.warmupStartFrame = s / frameSamples;
    }
    return window;
}

} // namespace velquor
