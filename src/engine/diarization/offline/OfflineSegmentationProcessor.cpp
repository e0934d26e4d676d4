/*
 * Cuts a recording into windows of one length at a fixed step, runs them through the segmentation
 * model in batches, and turns the scores into per-frame log-probabilities and hard speaker
 * activities. After a warm-up prediction, process() fills a pooled input array for each batch,
 * awaits the model, finds and flattens its score array, and walks the result window by window and
 * frame by frame. One rolling sample buffer and the previous window's start carry over between
 * windows and batches, so starts must be visited in order. The statistics gathered along the way
 * feed log lines and never change the output.
 */
#include "engine/diarization/offline/OfflineSegmentationProcessor.hpp"

#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/diarization/offline/OfflineVectorFunctions.hpp"
#include "engine/foundation/ZeroCopyDiarizerFeatureProvider.hpp"
#include "runtime/Clock.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>

namespace velquor {
namespace {

using lumora::coreml::MLFeatureProvider;
using lumora::coreml::MLFeatureValue;
using lumora::coreml::MLMultiArray;
using lumora::coreml::MLMultiArrayDataType;

// Counted cumulatively: a winning probability of 0.96 raises the first five counters, 0.5 to 0.95.
// The length must equal that of Diagnostics::histogram, which is indexed by the same position.
constexpr std::array<float, 9> histogramThresholds { 0.5f, 0.7f, 0.8f, 0.9f, 0.95f, 0.98f, 0.99f, 0.995f, 0.999f };

// Meant for single numbers: snprintf cuts the text to the 63 characters that fit beside the
// terminator.
template <typename... Args>
std::string formatted(char const* format, Args... args)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The print callback has to return a std::string, since the separator in front of it is a plain
// character pointer. An empty sequence gives "[]".
template <typename Values, typename Print>
std::string arrayNotation(Values const& values, Print print)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i > 0 ? ", " : "") + print(values[i]);
    return text + "]";
}

std::string shapeText(std::vector<std::int64_t> const& shape)
{
    return arrayNotation(shape, [](std::int64_t size) { return std::to_string(size); });
}

// Uses the steady clock, so a change of the system time during a run cannot distort the timings.
double segmentationSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "segments", else "log_probs", else the first other array in the provider's name order.
std::shared_ptr<MLMultiArray> selectScores(MLFeatureProvider const& result)
{
    // An absent name gives null instead of an error, which lets the loops below fall through to
    // the next candidate.
    auto arrayNamed = [&](std::string const& name) -> std::shared_ptr<MLMultiArray> {
        auto value = result.featureValue(name);
        return value ? value->multiArrayValue() : nullptr;
    };
    for (char const* preferred : { "segments", "log_probs" })
        if (auto array = arrayNamed(preferred))
            return array;
    auto const names = result.featureNames();
    for (auto const& name : names)
        if (auto array = arrayNamed(name))
            return array;
    std::vector<std::string> listed(names.begin(), names.end());
    throw OfflineDiarizationError::processingFailed("Segmentation model missing expected multiarray output. Available: "
        + arrayNotation(listed, [](std::string const& name) { return "\"" + name + "\""; }));
}

// The scores as contiguous row-major floats, whatever their element type and strides.
std::vector<float> contiguousScores(MLMultiArray const& array)
{
    std::vector<float> values(static_cast<std::size_t>(array.count()));
    // A raw copy is right only for float elements with no gaps between them. Other arrays go
    // through the indexed accessor, which is slower but leaves type and strides to the array.
    if (array.dataType() == MLMultiArrayDataType::float32 && array.isContiguous()) {
        std::memcpy(values.data(), array.dataPointer(), values.size() * sizeof(float));
        return values;
    }
    for (std::int64_t i = 0; i < array.count(); ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(array.value(i));
    return values;
}

// Running totals over the frames of one process() call. The arrays of eight match the powerset's
// eight entries, so class indexes are checked against the table size before use. winnerMin starts
// at 1 and winnerMax at 0, the ends of the probability range, so that the first speech frame can
// replace both.
struct Diagnostics {
    std::array<std::int64_t, 8> wins {};
    std::array<float, 8> probabilitySums {};
    std::int64_t onsetFrames = 0;
    std::int64_t speechFrames = 0;
    double winnerSum = 0;
    double emptySum = 0;
    float winnerMin = 1.0f;
    float winnerMax = 0.0f;
    std::array<std::int64_t, 9> histogram {};
};

} // namespace

// The position in the powerset is the model's class index and the entry lists the speaker slots
// active in that class: class 0 is nobody, class 4 is slots 0 and 1 together. Reordering entries
// would silently assign speech to other slots, and process() relies on class 0 being the empty
// one.
OfflineSegmentationProcessor::OfflineSegmentationProcessor(std::shared_ptr<lumora::SignpostRecorder> signposts)
    : logger_("OfflineSegmentation")
    , signposter_("com.velquor.diarization", "PointsOfInterest", std::move(signposts))
    , powerset_ { {}, { 0 }, { 1 }, { 2 }, { 0, 1 }, { 0, 2 }, { 1, 2 }, { 0, 1, 2 } }
{
}

// The array has the length of a real window but a batch of one. It is zeroed on each call because
// a pooled array can still hold earlier contents. The prediction's result is dropped, and errors
// reach the caller, which decides whether they matter.
lumora::Task<void> OfflineSegmentationProcessor::warmUp(
    std::int64_t chunkSize, std::shared_ptr<lumora::coreml::MLModel const> model)
{
    auto silence = memoryOptimizer_.getPooledBuffer(
        "offline_segmentation_warmup_" + std::to_string(chunkSize), { 1, 1, chunkSize }, MLMultiArrayDataType::float32);
    std::memset(silence->dataPointer(), 0, static_cast<std::size_t>(silence->count()) * sizeof(float));
    auto input = std::make_shared<ZeroCopyDiarizerFeatureProvider>(
        ZeroCopyDiarizerFeatureProvider::Features { { "audio", MLFeatureValue::make(silence) } });
    co_await model->predictionAsync(input);
}

// config and chunkHandler are taken by value, so they live in the coroutine across suspensions and
// the handler can be cleared once it has asked to stop.
lumora::Task<SegmentationOutput> OfflineSegmentationProcessor::process(AudioSampleSource const& audioSource,
    std::shared_ptr<lumora::coreml::MLModel const> segmentationModel, OfflineDiarizerConfig config,
    ChunkHandler chunkHandler)
{
    std::int64_t const totalSamples = audioSource.sampleCount();
    if (totalSamples <= 0)
        throw OfflineDiarizationError::noSpeechDetected();
    std::int64_t const chunkSize = config.samplesPerWindow();
    std::int64_t const stepSize = config.samplesPerStep();
    double const windowSeconds = config.segmentation.windowDurationSeconds;
    auto const sampleRate = static_cast<double>(config.segmentation.sampleRate);
    float const onset = config.segmentation.speechOnsetThreshold;
    logger_.debug("Offline segmentation: chunkSize=" + std::to_string(chunkSize)
        + ", stepSize=" + std::to_string(stepSize) + ", totalSamples=" + std::to_string(totalSamples));

    // A failed warm-up costs nothing but the warm-up, so a standard exception becomes a debug line
    // and the run goes on. Cancellation has its own handler first, so that it ends the run instead
    // of being logged as a skipped warm-up.
    try {
        co_await warmUp(chunkSize, segmentationModel);
    } catch (lumora::CancelledError const&) {
        throw;
    } catch (std::exception const& error) {
        logger_.debug(std::string("Segmentation warmup skipped due to error: ") + error.what());
    }
    co_await lumora::checkCancellation();

    SegmentationOutput output;
    output.numSpeakers = localSpeakers;
    Diagnostics diagnostics;
    double prepareSeconds = 0;
    double predictionSeconds = 0;
    std::int64_t chunkIndex = 0;
    std::int64_t windows = 0;
    std::vector<float> window(static_cast<std::size_t>(chunkSize), 0.0f);
    // Start of the window now held in the buffer; empty until the first one is filled. It outlives
    // the batch loop, so the first window of a later batch can reuse samples too.
    std::optional<std::int64_t> previousStart;
    auto const tableSize = static_cast<std::int64_t>(powerset_.size());

    std::int64_t nextStart = 0;
    bool firstBatch = true;
    // A window begins at each multiple of the step that lies inside the recording, even if little
    // audio is left. With 25 samples, a window of 10 and a step of 4, the starts are 0, 4, 8, 12,
    // 16, 20 and 24, and the last window holds one sample and nine zeros.
    while (nextStart < totalSamples) {
        std::vector<std::int64_t> starts;
        while (nextStart < totalSamples && static_cast<std::int64_t>(starts.size()) < maxBatchSize) {
            starts.push_back(nextStart);
            // On overflow the start jumps to the largest value, which no sample count exceeds, so
            // both loops end instead of continuing from a wrapped, negative start.
            if (__builtin_add_overflow(nextStart, stepSize, &nextStart))
                nextStart = std::numeric_limits<std::int64_t>::max();
        }
        if (firstBatch && starts.empty())
            throw OfflineDiarizationError::processingFailed("Segmentation produced no analysis windows");
        firstBatch = false;
        auto const n = static_cast<std::int64_t>(starts.size());

        // The batch size is part of the key because the last batch may be smaller: 70 windows run
        // as 32, 32 and 6, and the six need an array of their own shape.
        auto input = memoryOptimizer_.getPooledBuffer(
            "offline_segmentation_audio_" + std::to_string(n) + "_" + std::to_string(chunkSize), { n, 1, chunkSize },
            MLMultiArrayDataType::float32);
        auto const prepareStart = std::chrono::steady_clock::now();
        auto* rows = static_cast<float*>(input->dataPointer());
        for (std::int64_t i = 0; i < n; ++i) {
            auto const start = starts[static_cast<std::size_t>(i)];
            // Consecutive overlapping windows share samples, so the shared part is shifted to the
            // front and just the new tail is read. With a window of 10 and a step of 4, six
            // samples are kept and four are read from start + 6. The move must tolerate overlap,
            // as source and destination can cover the same samples.
            if (stepSize < chunkSize && previousStart && start == *previousStart + stepSize) {
                auto const kept = chunkSize - stepSize;
                std::memmove(window.data(), window.data() + stepSize, static_cast<std::size_t>(kept) * sizeof(float));
                // Clears the stale tail first, so whatever lies past the end of the recording
                // stays silent. The available count turns negative once the kept part already
                // reaches beyond the end, and then nothing is read.
                std::fill(window.begin() + kept, window.end(), 0.0f);
                auto const from = start + kept;
                auto const available = std::min(stepSize, totalSamples - from);
                if (available > 0)
                    audioSource.copySamples(window.data() + kept, from, available);
            } else {
                // Full refill for the first window, and for every window when the step is at least
                // the window length and nothing can be reused.
                std::fill(window.begin(), window.end(), 0.0f);
                auto const available = std::min(totalSamples - start, chunkSize);
                if (available > 0)
                    audioSource.copySamples(window.data(), start, available);
            }
            previousStart = start;
            std::memcpy(rows + i * chunkSize, window.data(), static_cast<std::size_t>(chunkSize) * sizeof(float));
        }
        prepareSeconds += segmentationSecondsSince(prepareStart);

        auto provider = std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            ZeroCopyDiarizerFeatureProvider::Features { { "audio", MLFeatureValue::make(input) } });
        std::shared_ptr<MLFeatureProvider> result;
        {
            // The braces bound the interval's lifetime to the prediction. The timer starts after
            // the cancellation check, so that check is not counted as model time.
            auto const interval = signposter_.beginInterval("Segmentation Model Prediction");
            co_await lumora::checkCancellation();
            auto const predictionStart = std::chrono::steady_clock::now();
            result = co_await segmentationModel->predictionAsync(provider);
            predictionSeconds += segmentationSecondsSince(predictionStart);
        }

        auto const scores = selectScores(*result);
        auto const& shape = scores->shape();
        std::int64_t batch = 1;
        std::int64_t frames = 0;
        std::int64_t classes = 0;
        // Three axes are read as window, frame and class. Two axes are taken as a single window,
        // so batch stays 1 and such an output is accepted for a batch of one but rejected below
        // for a larger one.
        if (shape.size() == 3) {
            batch = shape[0];
            frames = shape[1];
            classes = shape[2];
        } else if (shape.size() == 2) {
            frames = shape[0];
            classes = shape[1];
        } else {
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " + shapeText(shape));
        }
        if (frames <= 0 || classes <= 0)
            throw OfflineDiarizationError::processingFailed("Unexpected segmentation output shape " + shapeText(shape));
        // Windows without a row of scores would lose their speech without a trace.
        if (batch < n)
            throw OfflineDiarizationError::processingFailed(
                "Segmentation output holds " + std::to_string(batch) + " windows for a batch of " + std::to_string(n));
        // Extra classes do not stop the run: a winner beyond the table is later mapped to the last
        // entry, and the statistics skip it.
        if (tableSize < classes)
            logger_.error("Segmentation model returned " + std::to_string(classes) + " classes but only "
                + std::to_string(tableSize) + " powerset entries available");
        // Derived from the frames the model actually returned: a 10 s window with 500 frames gives
        // 0.02 s per frame.
        double const frameDuration = windowSeconds / static_cast<double>(frames);
        auto const values = contiguousScores(*scores);
        auto const counted = std::min(tableSize, classes);

        // Runs over the windows that were sent, so surplus rows in the model's output are ignored.
        for (std::int64_t b = 0; b < n; ++b) {
            double const offset = static_cast<double>(starts[static_cast<std::size_t>(b)]) / sampleRate;
            output.chunkOffsets.push_back(offset);
            std::vector<std::vector<float>> logProbs(static_cast<std::size_t>(frames));
            std::vector<std::vector<float>> weights(
                static_cast<std::size_t>(frames), std::vector<float>(static_cast<std::size_t>(localSpeakers), 0.0f));
            for (std::int64_t f = 0; f < frames; ++f) {
                // A view into the flattened scores, with the class varying fastest. With 100
                // frames and 7 classes, frame 2 of window 1 starts at (100 + 2) * 7 = 714.
                std::span<float const> x(values.data() + (b * frames + f) * classes, static_cast<std::size_t>(classes));
                // Equal top scores go to the lowest class index, so a tie with class 0 counts as
                // silence.
                auto winner = static_cast<std::int64_t>(std::max_element(x.begin(), x.end()) - x.begin());
                // Subtracting the log of the summed exponentials makes the row's probabilities add
                // up to 1. Two classes with equal scores both become about -0.693, a probability
                // of 0.5. Scores that are already normalised log-probabilities stay practically
                // unchanged.
                float const normaliser = logSumExp(x);
                auto& row = logProbs[static_cast<std::size_t>(f)];
                row.resize(x.size());
                std::vector<float> p(x.size());
                for (std::size_t k = 0; k < x.size(); ++k) {
                    row[k] = x[k] - normaliser;
                    p[k] = std::exp(row[k]);
                }
                for (std::int64_t k = 0; k < counted; ++k)
                    diagnostics.probabilitySums[static_cast<std::size_t>(k)] += p[static_cast<std::size_t>(k)];
                if (winner < tableSize)
                    ++diagnostics.wins[static_cast<std::size_t>(winner)];
                // Measures speech as everything but the empty class, for the log only. It can
                // disagree with the activities: with 0.4 for class 0 and 0.3 for each of two
                // speaker classes, speech is 0.6, yet class 0 wins and no slot is set. The clamp
                // absorbs rounding just outside 0 to 1.
                float const speech = std::clamp(1.0f - p[0], 0.0f, 1.0f);
                if (speech >= onset)
                    ++diagnostics.onsetFrames;
                float const w = p[static_cast<std::size_t>(winner)];
                // Keeps the lookup inside the table; a class past its end is read as all three
                // slots speaking.
                auto const entry = std::min(winner, tableSize - 1);
                bool anySpeaker = false;
                // Activities are hard: the winning class sets its slots to 1 however small its
                // lead, and the others stay 0. Class 4 gives 1, 1, 0.
                for (auto speaker : powerset_[static_cast<std::size_t>(entry)])
                    if (speaker < localSpeakers) {
                        weights[static_cast<std::size_t>(f)][static_cast<std::size_t>(speaker)] = 1.0f;
                        anySpeaker = true;
                    }
                if (anySpeaker) {
                    ++diagnostics.speechFrames;
                    diagnostics.winnerSum += w;
                    diagnostics.emptySum += p[0];
                    diagnostics.winnerMin = std::min(diagnostics.winnerMin, w);
                    diagnostics.winnerMax = std::max(diagnostics.winnerMax, w);
                    for (std::size_t t = 0; t < histogramThresholds.size(); ++t)
                        if (w >= histogramThresholds[t])
                            ++diagnostics.histogram[t];
                }
            }
            // Must come before the moves below, while both matrices still hold their data.
            // Clearing the handler is what keeps it from being called again.
            if (chunkHandler) {
                SegmentationChunk chunk { chunkIndex, offset, frameDuration, logProbs, weights };
                if (chunkHandler(chunk))
                    chunkHandler = nullptr;
            }
            if (chunkIndex == 0) {
                std::array<std::int64_t, localSpeakers> active {};
                for (auto const& frame : weights)
                    for (std::size_t s = 0; s < active.size(); ++s)
                        active[s] += frame[s] >= onset ? 1 : 0;
                logger_.debug("Chunk 0 speaker frame counts: "
                    + arrayNotation(active, [](std::int64_t count) { return std::to_string(count); }));
            }
            output.logProbs.push_back(std::move(logProbs));
            output.speakerWeights.push_back(std::move(weights));
            // Counts across batches, so handlers see one unbroken numbering over the recording.
            ++chunkIndex;
        }
        windows += n;
        output.numFrames = frames;
        output.frameDuration = frameDuration;
        co_await lumora::checkCancellation();
    }
    output.numChunks = static_cast<std::int64_t>(output.logProbs.size());

    std::int64_t totalWins = 0;
    for (auto wins : diagnostics.wins)
        totalWins += wins;
    // Winners beyond the table are not in this total, so it can be zero even after frames were
    // processed; the check prevents dividing by it. With 1000 wins, 600 of them for class 0, the
    // speech ratio is 0.400.
    if (totalWins >= 1) {
        auto const total = static_cast<double>(totalWins);
        logger_.debug("Segmentation histogram: speechFrames=" + std::to_string(totalWins - diagnostics.wins[0])
            + " totalFrames=" + std::to_string(totalWins)
            + " speechRatio=" + formatted("%.3f", static_cast<double>(totalWins - diagnostics.wins[0]) / total)
            + " avgNonSpeechProb=" + formatted("%.3f", diagnostics.probabilitySums[0] / total));
    }
    if (auto const frameCount = output.numFrames * output.numChunks; frameCount >= 1)
        logger_.debug("Segmentation mask speech frames = " + std::to_string(diagnostics.onsetFrames) + " / "
            + std::to_string(frameCount) + " (ratio="
            + formatted("%.3f", static_cast<double>(diagnostics.onsetFrames) / static_cast<double>(frameCount))
            + ", speechSeconds≈"
            + formatted("%.1f", output.frameDuration * static_cast<double>(diagnostics.onsetFrames)) + "s)");
    // These averages cover just the frames where the winning class set a slot. Without such a
    // frame, winnerMin and winnerMax still hold their starting values and would mislead, so
    // nothing is logged.
    if (auto const c = diagnostics.speechFrames; c >= 1) {
        auto const count = static_cast<double>(c);
        logger_.debug("Winning speaker probability stats: count=" + std::to_string(c)
            + ", avg=" + formatted("%.3f", diagnostics.winnerSum / count)
            + ", min=" + formatted("%.3f", static_cast<double>(diagnostics.winnerMin))
            + ", max=" + formatted("%.3f", static_cast<double>(diagnostics.winnerMax)));
        std::string distribution;
        for (std::size_t t = 0; t < histogramThresholds.size(); ++t)
            distribution += (t > 0 ? ", " : "") + std::string("≥")
                + formatted("%.3f", static_cast<double>(histogramThresholds[t])) + ":"
                + std::to_string(diagnostics.histogram[t]);
        logger_.debug("Winning probability distribution " + distribution);
        logger_.debug(
            "Empty-class probability on speech frames: avg=" + formatted("%.3f", diagnostics.emptySum / count));
    }
    // Batches are timed as a whole, so the per-window figures are averages: 640 ms of prediction
    // over 32 windows reads as 20.0000 ms.
    if (windows >= 1) {
        auto const count = static_cast<double>(windows);
        auto const line = "Segmentation timings: windows=" + std::to_string(windows)
            + " prepareTotal=" + formatted("%.2f", prepareSeconds * 1000)
            + "ms (perWindow=" + formatted("%.4f", prepareSeconds * 1000 / count)
            + "ms) predictionTotal=" + formatted("%.2f", predictionSeconds * 1000)
            + "ms (perWindow=" + formatted("%.4f", predictionSeconds * 1000 / count) + "ms)";
        logger_.debug(line);
        writeProfilingLine(line, logger_);
    }
    co_return output;
}

} // namespace velquor
