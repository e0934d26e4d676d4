/*
 * Turns a stream of segmentation chunks into timed speaker embeddings. The audio window of each
 * usable chunk is cut from the source and queued for FBank; a full queue runs as one batch, its
 * features go through the mask and embedding step window by window, and accepted embeddings gather
 * in a second queue that PLDA projects in batches of its own. Both queues are flushed after the
 * last chunk, and results keep the order in which embeddings were accepted. The second overload
 * puts a finished segmentation into a closed stream and takes the same path.
 */
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/diarization/offline/OfflineEmbeddingExtractor.hpp"
#include "engine/diarization/offline/OfflineSpeakerMasks.hpp"
#include "engine/foundation/ArrayAudioSampleSource.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

namespace velquor {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The text is cut to 47 characters, so a huge value loses its end but cannot overrun the buffer.
std::string fixed(char const* format, double value)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

double perItem(double total, std::int64_t count) { return count > 0 ? total / static_cast<double>(count) : 0.0; }

std::int64_t nearestSample(double seconds, double rate)
{
    auto const rounded = std::round(seconds * rate);
    // The comparisons are negated so that NaN, which fails each comparison, leaves here with 0.
    // Both bounds lie just inside the 64-bit range, which keeps the cast below defined. As an
    // example, 1.5 s at a rate of 16000 gives 24000.
    if (!(rounded > -9.2e18))
        return 0;
    if (!(rounded < 9.2e18))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

} // namespace

lumora::Task<std::vector<TimedEmbedding>> OfflineEmbeddingExtractor::extractEmbeddings(
    AudioSampleSource const& source, lumora::ChunkStream<SegmentationChunk> const& chunks) const
{
    auto const windowSeconds = config_.segmentation.windowDurationSeconds;
    auto const rate = static_cast<double>(config_.segmentation.sampleRate);
    auto const windowSamples = config_.samplesPerWindow();
    auto const fbankBatchSize = std::min<std::int64_t>(modelBatchLimit_, maxModelBatch);
    // The queues are flushed when their size equals the batch size exactly, so it must be at least
    // 1: a configured 0 would otherwise hold all embeddings back until the final flush.
    auto const pldaBatchSize = std::max<std::int64_t>(std::min(config_.embedding.batchSize, modelBatchLimit_), 1);
    auto const totalSamples = source.sampleCount();
    // One buffer serves all windows. That works because makeAudioInput copies out of it, so inputs
    // still waiting in the queue do not change when the next window is read.
    std::vector<float> window(static_cast<std::size_t>(windowSamples), 0.0f);

    std::vector<std::shared_ptr<lumora::coreml::MLMultiArray>> fbankInputs;
    std::vector<OfflineChunkBatchInfo> fbankInfo;
    std::vector<std::vector<float>> pldaEmbeddings;
    std::vector<OfflineEmbeddingPending> pldaPending;
    std::map<std::int64_t, CachedSpeakerEmbedding> cache;
    std::vector<TimedEmbedding> results;
    std::int64_t windows = 0, emptyMasks = 0, fallbackMasks = 0, skipped = 0, validMasks = 0, evaluations = 0;
    std::int64_t fbankBatches = 0, pldaBatches = 0;
    double totalActive = 0;
    double fbankTotal = 0, maskPrepTotal = 0, resampleTotal = 0, embeddingTotal = 0, pldaTotal = 0;
    bool const caching
        = config_.embedding.skipStrategy.kind == OfflineDiarizerConfig::EmbeddingSkipStrategy::Kind::maskSimilarity;

    // Warming up is optional: a failure is logged and the stream is processed all the same.
    try {
        warmUp();
    } catch (std::exception const& error) {
        logger_.debug(std::string("Embedding warmup skipped due to error: ") + error.what());
    }

    // This lambda and the next are coroutines, and their captures live in the lambda object, not
    // in the coroutine frame. They must stay named locals that are awaited in place; a temporary
    // lambda or a detached task would leave dangling references.
    auto const runPlda = [&]() -> lumora::Task<void> {
        auto const started = SteadyClock::now();
        auto projections = co_await pldaTransform_.transform(pldaEmbeddings);
        pldaTotal += std::chrono::duration<double>(SteadyClock::now() - started).count();
        ++pldaBatches;
        // Projections are paired with pending entries by position alone, so a different count
        // would give embeddings the wrong projection or read past the end.
        if (projections.size() != pldaPending.size())
            throw OfflineDiarizationError::processingFailed("PldaRho batch size mismatch (expected "
                + std::to_string(pldaPending.size()) + ", got " + std::to_string(projections.size()) + ")");
        for (std::size_t i = 0; i < pldaPending.size(); ++i) {
            auto& pending = pldaPending[i];
            results.push_back(TimedEmbedding { pending.chunkIndex, pending.speakerIndex, pending.startFrame,
                pending.endFrame, std::move(pending.frameWeights), pending.startTime, pending.endTime,
                std::move(pending.embedding256), std::move(projections[i]) });
        }
        // The two PLDA queues describe the same embeddings index by index and must be filled and
        // cleared together. The entries were moved from above and are of no further use.
        pldaEmbeddings.clear();
        pldaPending.clear();
    };

    auto const runFbankQueue = [&]() -> lumora::Task<void> {
        auto const started = SteadyClock::now();
        auto const features = runFbankBatch(fbankInputs);
        fbankTotal += std::chrono::duration<double>(SteadyClock::now() - started).count();
        ++fbankBatches;
        if (features.size() != fbankInputs.size())
            throw OfflineDiarizationError::processingFailed("FBANK batch produced mismatched output count ("
                + std::to_string(features.size()) + " vs " + std::to_string(fbankInputs.size()) + ")");
        for (std::size_t w = 0; w < fbankInfo.size(); ++w) {
            // The same cache is handed to each window of the batch, in queue order.
            auto const reports = runWindowStep(*this, fbankInfo[w], features[w], cache);
            for (auto& report : reports) {
                maskPrepTotal += report.maskPreparationSeconds;
                resampleTotal += report.resampleSeconds;
                embeddingTotal += report.embeddingSeconds;
                fallbackMasks += report.usedFallback ? 1 : 0;
                skipped += report.reused ? 1 : 0;
                // A report without an accepted embedding still adds its timings and counts as an
                // evaluation, but nothing goes to PLDA.
                if (!report.accepted) {
                    ++emptyMasks;
                    continue;
                }
                ++validMasks;
                totalActive += report.active;
                // The embedding is copied before the next line moves the whole entry away; in the
                // opposite order an emptied vector would be queued.
                pldaEmbeddings.push_back(report.accepted->embedding256);
                pldaPending.push_back(std::move(*report.accepted));
                // The check stands inside the loop, so a batch can fill in the middle of a window.
                // With a batch size of 4 and two windows of 3 accepted embeddings each, PLDA runs
                // after the first one of the second window and 2 stay queued for later.
                if (static_cast<std::int64_t>(pldaPending.size()) == pldaBatchSize)
                    co_await runPlda();
            }
            evaluations += static_cast<std::int64_t>(reports.size());
        }
        // Cached embeddings last for one FBank batch at most, so none is carried over into the
        // next batch.
        if (caching)
            cache.clear();
        fbankInputs.clear();
        fbankInfo.clear();
    };

    while (auto chunk = co_await chunks.next()) {
        co_await lumora::checkCancellation();
        // Skipping a chunk without frames also keeps the frame duration below from being divided
        // by zero.
        if (chunk->speakerWeights.empty())
            continue;
        // An offset that is NaN or infinite is replaced by the chunk's place in a row of adjacent
        // windows: chunk 3 with 10 s windows starts at 30 s.
        double const offset = std::isfinite(chunk->chunkOffsetSeconds)
            ? chunk->chunkOffsetSeconds
            : static_cast<double>(chunk->chunkIndex) * windowSeconds;
        // With the start held between 0 and the total, the remainder is never negative. For 400000
        // samples, a window of 160000 and a start of 320000, the end is 400000 and the window
        // holds 80000 samples. Only the audio position is clamped; the offset passed on for the
        // times stays as it was.
        auto const start = std::clamp<std::int64_t>(nearestSample(offset, rate), 0, totalSamples);
        auto const end = start + std::min(windowSamples, totalSamples - start);
        if (end - start <= 0)
            continue;
        // A duration that is zero, negative or NaN is replaced by an even share of the window: 10
        // s over 500 frames gives 0.02 s.
        double const frameDuration = chunk->frameDuration > 0
            ? chunk->frameDuration
            : windowSeconds / static_cast<double>(chunk->speakerWeights.size());
        // The buffer still holds the previous window, so it is zeroed before reading. A full
        // window is requested, but only the samples inside the recording go into the model input.
        std::fill(window.begin(), window.end(), 0.0f);
        source.copySamples(window.data(), start, windowSamples);
        fbankInputs.push_back(makeAudioInput(window.data(), end - start));
        ++windows;
        // Pushed together with its input, so that index w means the same window in both lists. The
        // weights are moved out here, after their size was last needed.
        fbankInfo.push_back(
            OfflineChunkBatchInfo { chunk->chunkIndex, offset, frameDuration, std::move(chunk->speakerWeights) });
        if (static_cast<std::int64_t>(fbankInputs.size()) == fbankBatchSize)
            co_await runFbankQueue();
    }
    // FBank has to be flushed first, because its last batch may still add embeddings to the PLDA
    // queue.
    if (!fbankInputs.empty())
        co_await runFbankQueue();
    if (!pldaPending.empty())
        co_await runPlda();

    // The separate branch also keeps the mean number of active frames from being divided by zero.
    if (validMasks == 0)
        logger_.debug("Embedding extractor produced no valid speaker masks");
    else
        logger_.debug("Embedding masks generated: " + std::to_string(results.size())
            + " (meanActiveFrames=" + fixed("%.2f", totalActive / static_cast<double>(validMasks))
            + ", fallbackMasks=" + std::to_string(fallbackMasks) + ", emptyMasks=" + std::to_string(emptyMasks) + ")");
    if (windows > 0) {
        auto const ms = [](double seconds) { return seconds * 1000.0; };
        auto line = "Embedding timings: fbankTotal=" + fixed("%.2f", ms(fbankTotal)) + "ms (perWindow="
            + fixed("%.3f", perItem(ms(fbankTotal), windows)) + "ms), maskPrepTotal=" + fixed("%.2f", ms(maskPrepTotal))
            + "ms (perEval=" + fixed("%.3f", perItem(ms(maskPrepTotal), evaluations)) + "ms), resampleTotal="
            + fixed("%.2f", ms(resampleTotal)) + "ms (perValid=" + fixed("%.3f", perItem(ms(resampleTotal), validMasks))
            + "ms), embeddingTotal=" + fixed("%.2f", ms(embeddingTotal)) + "ms (perValid="
            + fixed("%.3f", perItem(ms(embeddingTotal), validMasks)) + "ms), pldaTotal=" + fixed("%.2f", ms(pldaTotal))
            + "ms (perValid=" + fixed("%.3f", perItem(ms(pldaTotal), validMasks))
            + "ms), batches(fbank=" + std::to_string(fbankBatches) + ", plda=" + std::to_string(pldaBatches) + ")";
        if (skipped > 0)
            line += ", skipped=" + std::to_string(skipped) + "/" + std::to_string(validMasks);
        logger_.debug(line);
        writeProfilingLine(line);
    }
    co_return results;
}

lumora::Task<std::vector<TimedEmbedding>> OfflineEmbeddingExtractor::extractEmbeddings(
    std::vector<float> audio, SegmentationOutput const& segmentation, lumora::Executor& executor) const
{
    // Source and stream live in this coroutine's frame, and the other overload only holds
    // references to them. Awaiting it here keeps the frame alive until it is done; returning its
    // task directly would not.
    ArrayAudioSampleSource const source(std::move(audio));
    lumora::ChunkStream<SegmentationChunk> chunks(executor);
    for (std::int64_t i = 0; i < segmentation.numChunks; ++i) {
        auto const index = static_cast<std::size_t>(i);
        // The chunk count is not trusted to match the lists, so a chunk beyond the weights is
        // dropped. The chunks that remain keep their original index, gaps included.
        if (index >= segmentation.speakerWeights.size() || segmentation.speakerWeights[index].empty())
            continue;
        // An offset missing from the list is derived from the index, and missing log probabilities
        // become an empty list.
        chunks.push(SegmentationChunk { i,
            index < segmentation.chunkOffsets.size()
                ? segmentation.chunkOffsets[index]
                : static_cast<double>(i) * config_.segmentation.windowDurationSeconds,
            segmentation.frameDuration,
            index < segmentation.logProbs.size() ? segmentation.logProbs[index] : std::vector<std::vector<float>> {},
            segmentation.speakerWeights[index] });
    }
    // The stream must be closed before it is read, since the reading loop ends only when the
    // stream reports that nothing more will come.
    chunks.finish();
    co_return co_await extractEmbeddings(source, chunks);
}

} // namespace velquor
