/*
 * Turns a recording into one matrix of speaker probabilities by running the model window after
 * window and merging the results. Audio is brought to the model's rate, converted to mel frames,
 * cut into overlapping windows, and each window's columns are reordered to match what is already
 * stitched before the values are blended in. The finished matrix goes to a new timeline. One mutex
 * covers both the model bundle and a whole run, and a bundle must have been installed by an
 * initialize call first.
 */
#include "engine/diarization/sortformer/OfflineSortformerDiarizer.hpp"

#include "engine/diarization/sortformer/SortformerError.hpp"
#include "engine/foundation/AudioConverter.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

namespace velquor {

namespace {

DiarizerTimelineConfig offlineTimelineConfig(
    OfflineSortformerConfig const& config, std::optional<DiarizerTimelineConfig> given)
{
    if (!given)
        return DiarizerTimelineConfig::defaults(config.numSpeakers(), config.frameDurationSeconds());
    given->numSpeakers = config.numSpeakers();
    return *given;
}

} // namespace

// The literals 16000, 128, 160 and 400 repeat the configuration's sample rate, mel features,
// stride and window. processComplete steps through the features by the configuration's numbers, so
// both places must change together.
OfflineSortformerDiarizer::OfflineSortformerDiarizer(
    OfflineSortformerConfig config, std::optional<DiarizerTimelineConfig> timelineConfig)
    : config_(config)
    , timelineConfig_(offlineTimelineConfig(config, std::move(timelineConfig)))
    , melSpectrogram_(16000, 128, 512, 160, 400, 0.97F, 1, 0x1p-24F, AudioMelSpectrogram::LogFloorMode::additive, false)
{
}

bool OfflineSortformerDiarizer::isAvailable() const
{
    // A run holds this lock from start to end, so the call waits for a run in progress.
    std::scoped_lock guard(lock_);
    return models_.has_value();
}

lumora::Task<void> OfflineSortformerDiarizer::initialize(
    std::filesystem::path modelPath, lumora::coreml::MLComputeUnits computeUnits)
{
    // The load is awaited without the lock, so runs can go on with the earlier bundle until the
    // swap.
    auto models = co_await OfflineSortformerModels::load(config_, std::move(modelPath), computeUnits);
    initialize(std::move(models));
}

lumora::Task<void> OfflineSortformerDiarizer::initializeFromHuggingFace(
    lumora::coreml::MLComputeUnits computeUnits, DownloadProgressHandler progressHandler)
{
    auto models = co_await OfflineSortformerModels::loadFromHuggingFace(
        config_, std::nullopt, computeUnits, std::move(progressHandler));
    initialize(std::move(models));
}

void OfflineSortformerDiarizer::initialize(OfflineSortformerModels models)
{
    std::scoped_lock guard(lock_);
    models_.emplace(std::move(models));
}

std::shared_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(std::filesystem::path const& audioFileURL)
{
    auto const samples = AudioConverter(static_cast<double>(config_.sampleRate())).resampleAudioFile(audioFileURL);
    return processComplete(samples, std::nullopt);
}

std::shared_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(
    std::span<float const> samples, std::optional<double> sourceSampleRate)
{
    std::scoped_lock guard(lock_);
    if (!models_)
        throw SortformerError::notInitialized();
    auto const modelRate = static_cast<double>(config_.sampleRate());
    // Declared outside the branch because samples is pointed at it and must stay valid until the
    // features are computed.
    std::vector<float> converted;
    if (sourceSampleRate && *sourceSampleRate != modelRate) {
        converted = AudioConverter(modelRate).resample(samples, *sourceSampleRate);
        samples = converted;
    }
    if (samples.empty())
        return std::make_shared<DiarizerTimeline>(timelineConfig_);

    auto const features
        = melSpectrogram_.computeFlatTransposed(samples, 0.0F, AudioMelSpectrogram::PaddingMode::center);
    std::int64_t const numFrames = features.numFrames;
    if (numFrames <= 0)
        return std::make_shared<DiarizerTimeline>(timelineConfig_);

    auto const W = config_.windowOutputFrames();
    auto const S = config_.subsamplingFactor();
    auto const F = config_.melFeatures();
    auto const K = config_.numSpeakers();
    auto const windowMelFrames = W * S;
    // The overlap is held between 0 and 383, so each step advances by at least one output frame (8
    // mel frames) and the loop ends. The step is a whole number of output frames, which makes
    // start / S exact.
    auto const requestedOverlap = std::min(config_.overlapOutputFrames, W - 1);
    auto const overlap = std::max<std::int64_t>(0, requestedOverlap);
    auto const stepMel = (W - overlap) * S;
    // Rounded up, so a partial last group of mel frames still gets a row. For 5,000 mel frames and
    // an overlap of 100 there are 625 rows: window one gives rows 0 to 383, window two starts at
    // mel frame 2,272 and its 2,728 frames give rows 284 to 624.
    auto const totalOut = (numFrames + S - 1) / S;

    std::vector<float> stitched(static_cast<std::size_t>(totalOut * K), 0.0F);
    std::vector<bool> written(static_cast<std::size_t>(totalOut), false);
    std::span<float const> const mel(features.mel);
    std::int64_t windows = 0;
    for (std::int64_t start = 0;;) {
        auto const remaining = numFrames - start;
        auto const valid = std::min(remaining, windowMelFrames);
        auto const preds = models_->runOffline(mel.subspan(static_cast<std::size_t>(start * F)), valid);
        // A model that returns less than a whole window would be read past its end.
        if (static_cast<std::int64_t>(preds.size()) < W * K)
            throw SortformerError::inferenceFailed("speaker_preds holds " + std::to_string(preds.size())
                + " values, a window needs " + std::to_string(W * K));
        auto const validOut = std::min((valid + S - 1) / S, W);
        auto const outStart = start / S;
        // The identity stands for the first window and for runs without overlap, where there are
        // no shared rows to compare.
        std::vector<std::int64_t> map(static_cast<std::size_t>(K));
        std::iota(map.begin(), map.end(), 0);
        if (windows > 0 && requestedOverlap > 0) {
            // The previous window was full, so these n rows are already stitched. The last bound
            // keeps the subspan inside the matrix.
            auto const n = std::min({ overlap, validOut, totalOut - outStart });
            if (n > 0)
                map = bestSpeakerPermutation(
                    std::span<float const>(stitched).subspan(
                        static_cast<std::size_t>(outStart * K), static_cast<std::size_t>(n * K)),
                    std::span<float const>(preds).first(static_cast<std::size_t>(n * K)), n, K);
        }
        for (std::int64_t d = 0; d < validOut; ++d) {
            auto const g = outStart + d;
            if (g >= totalOut)
                break;
            for (std::int64_t k = 0; k < K; ++k) {
                // The map is a permutation, so each column of the row is touched once and one
                // written flag per row is enough.
                auto& target = stitched[static_cast<std::size_t>(g * K + map[static_cast<std::size_t>(k)])];
                auto const value = preds[static_cast<std::size_t>(d * K + k)];
                // When more than two windows cover a row, the newest weighs half: 0.2, then 0.4,
                // then 0.8 gives 0.3 and then 0.55.
                target = written[static_cast<std::size_t>(g)] ? (target + value) * 0.5F : value;
            }
            written[static_cast<std::size_t>(g)] = true;
        }
        ++windows;
        if (remaining < windowMelFrames)
            break;
        // A window filled exactly does not end the loop above; the check after this step stops a
        // start at or past the end, which would leave no frames to run.
        start += stepMel;
        if (start >= numFrames)
            break;
    }
    logger_.info(
        "Offline diarization: " + std::to_string(windows) + " window(s), " + std::to_string(totalOut) + " frames");
    return std::make_shared<DiarizerTimeline>(std::move(stitched), timelineConfig_, true);
}

std::vector<std::int64_t> OfflineSortformerDiarizer::bestSpeakerPermutation(std::span<float const> accumulated,
    std::span<float const> window, std::int64_t frameCount, std::int64_t numSpeakers)
{
    auto const K = numSpeakers;
    std::vector<std::int64_t> identity(static_cast<std::size_t>(std::max<std::int64_t>(K, 0)));
    std::iota(identity.begin(), identity.end(), 0);
    if (frameCount <= 0 || K <= 0 || static_cast<std::int64_t>(accumulated.size()) < frameCount * K
        || static_cast<std::int64_t>(window.size()) < frameCount * K)
        return identity;
    auto const k = static_cast<std::size_t>(K);
    // Entry j * k + i sums, over the shared frames, stitched column j times window column i.
    std::vector<float> similarity(k * k, 0.0F);
    for (std::int64_t f = 0; f < frameCount; ++f) {
        auto const row = static_cast<std::size_t>(f) * k;
        for (std::size_t j = 0; j < k; ++j) {
            auto const a = accumulated[row + j];
            if (a == 0.0F)
                continue;
            for (std::size_t i = 0; i < k; ++i)
                similarity[j * k + i] += window[row + i] * a;
        }
    }
    auto ordering = identity;
    auto best = identity;
    float bestScore = -std::numeric_limits<float>::max();
    // Tries all orderings, 24 for four speakers. The identity is visited first and the comparison
    // is strict, so a tie with it leaves the columns in place. The lambda receives itself as an
    // argument in order to recurse.
    auto visit = [&](auto&& self, std::size_t depth) -> void {
        if (depth == k) {
            float score = 0;
            for (std::size_t j = 0; j < k; ++j)
                score += similarity[j * k + static_cast<std::size_t>(ordering[j])];
            if (score > bestScore) {
                bestScore = score;
                best = ordering;
            }
            return;
        }
        for (std::size_t i = depth; i < k; ++i) {
            std::swap(ordering[depth], ordering[i]);
            self(self, depth + 1);
            // Undoes the swap, so each choice at this depth starts from the same ordering.
            std::swap(ordering[depth], ordering[i]);
        }
    };
    visit(visit, 0);
    // best names the window column for each stitched column, while the caller needs the reverse. A
    // best of (1, 2, 0) becomes (2, 0, 1): window column 0 goes to stitched column 2.
    std::vector<std::int64_t> result(k);
    for (std::size_t j = 0; j < k; ++j)
        result[static_cast<std::size_t>(best[j])] = static_cast<std::int64_t>(j);
    return result;
}

} // namespace velquor
