/*
 * Transcribes a long recording by decoding its overlapping chunks in parallel and joining their
 * tokens into one result. The scheduling coroutine walks the planned starts, reads the samples of
 * each chunk and spawns a task for it on a free worker. Tasks send their outcome to an inbox that
 * only the coroutine reads, so the scheduling state is not shared between tasks. Outcomes may
 * arrive in any order; they are filed by chunk index, and the merge starts once no chunk is
 * running.
 */
#include "engine/asr/ChunkProcessor.hpp"

#include "engine/asr/AsrManager.hpp"
#include "engine/asr/detail/ChunkInbox.hpp"
#include "engine/foundation/ASRConstants.hpp"
#include "runtime/Spawn.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

namespace velquor {
namespace {

// What one chunk task needs, captured when it is scheduled.
struct ChunkJob {
    std::int64_t decoderLayers = 2;
    std::vector<float> samples; // unpadded
    std::int64_t contextSamples = 0;
    std::int64_t startSample = 0;
    bool isLast = false;
    std::shared_ptr<AsrManager> worker;
    std::int64_t modelWindow = ASRConstants::maxModelSamples;
    std::optional<Language> language;
    std::optional<std::int64_t> warmupStartFrame;
    std::int64_t index = 0;
    std::int64_t workerIndex = 0;
};

// After an error `result` still carries the chunk and worker index, which the scheduler needs to
// free the worker.
struct ChunkOutcome {
    ChunkProcessor::TaskResult result;
    std::exception_ptr error;
};

using Inbox = detail::ChunkInbox<ChunkOutcome>;

// Decodes one chunk with a decoder state of its own, so nothing carries over from the chunk before
// and chunks can run in any order. The audio is padded with zeros to the model window, while `n`
// keeps the real length for the request.
ChunkProcessor::TaskResult transcribeChunk(ChunkJob const& job, std::stop_token const& stopToken)
{
    auto state = TdtDecoderState::make(job.decoderLayers);
    state.reset();
    if (job.samples.empty()) {
        return { job.index, {}, job.workerIndex };
    }
    auto const n = static_cast<std::int64_t>(job.samples.size());
    auto audio = job.samples;
    if (n < job.modelWindow) {
        audio.resize(static_cast<std::size_t>(job.modelWindow), 0.0F);
    }
    AsrManager::InferenceRequest request;
    request.validSampleCount = n;
    // Counts the frames of the chunk without its context, and a partial frame counts as a whole
    // one: samples worth 2.5 frames after the context give 3.
    request.actualAudioFrames = static_cast<std::int64_t>(
        std::ceil(static_cast<double>(n - job.contextSamples) / ASRConstants::samplesPerEncoderFrame));
    request.contextFrameAdjustment = job.contextSamples / ASRConstants::samplesPerEncoderFrame;
    request.isLastChunk = job.isLast;
    request.globalFrameOffset = job.startSample / ASRConstants::samplesPerEncoderFrame;
    request.language = job.language;
    if (job.warmupStartFrame) {
        request.emitFromGlobalFrame = job.warmupStartFrame;
        request.startFrameOverride = 0;
    }
    auto const [hypothesis, encoderLength] = job.worker->runInference(audio, state, request, stopToken);
    return { job.index, ChunkProcessor::tokensOf(hypothesis, encoderLength), job.workerIndex };
}

// Never fails: the outcome, error included, goes to the inbox.
lumora::Task<void> decodeChunkInTask(ChunkJob job, std::stop_token stopToken, std::shared_ptr<Inbox> inbox)
{
    ChunkOutcome outcome { { job.index, {}, job.workerIndex }, nullptr };
    try {
        outcome.result = transcribeChunk(job, stopToken);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    job = {}; // the samples and the worker go before the scheduler is woken
    inbox->push(std::move(outcome));
    co_return;
}

// The scheduling state of one process call.
struct Schedule {
    // A worker index is either in this queue or held by one running chunk, so no manager decodes
    // two chunks at once.
    std::deque<std::int64_t> freeWorkers;
    std::int64_t inFlight = 0;
    std::vector<std::optional<std::vector<ChunkToken>>> results;
    std::exception_ptr failure;

    // Must run exactly once per outcome. The first error is kept and later ones are dropped, but a
    // failed chunk still returns its worker and lowers `inFlight`, without which the drain loop
    // would never end.
    void file(ChunkOutcome outcome)
    {
        if (outcome.error && !failure) {
            failure = outcome.error;
        }
        results[static_cast<std::size_t>(outcome.result.index)] = std::move(outcome.result.tokens);
        freeWorkers.push_back(outcome.result.workerIndex);
        --inFlight;
    }
};

} // namespace

std::size_t ChunkProcessor::untouchedPrefix(std::vector<ChunkToken> const& left, std::vector<ChunkToken> const& right,
    std::optional<std::set<std::int64_t>> const& boundaryTokenIds, SeamScan& scan) const
{
    if (left.empty() || right.empty()) {
        scan.settled = std::min(scan.settled, left.size());
        return 0;
    }
    // Tokens before the first one of the overlap window never move; keep the last word start before it (a join may
    // cut there) and one token more, so that the join sees the same positions it would in the whole stream.
    auto const seconds = ASRConstants::secondsPerEncoderFrame;
    auto const windowStart = static_cast<double>(right.front().timestamp) * seconds - overlapSeconds_;
    // The settled tokens end by the previous window's start, so by this one's too unless the window moved back.
    auto first = windowStart >= scan.windowStart ? std::min(scan.settled, left.size()) : std::size_t { 0 };
    // Passes the tokens that end by the start of the overlap window. With frames of 0.1 s, an
    // overlap of 2 s and a first right timestamp of 100, the window starts at 8 s: a token at 70
    // ends at 7.1 s and is passed, one at 85 stops the scan.
    while (first < left.size() && static_cast<double>(left[first].timestamp) * seconds + seconds <= windowStart) {
        ++first;
    }
    auto keep = first;
    // Walks back to the nearest word start before `first`. If `first` is 10 and the last boundary
    // token before it is at index 7, `keep` becomes 7 and `head` 6. Without a boundary token
    // `keep` reaches 0 and the whole stream takes part in the join.
    if (boundaryTokenIds) {
        while (keep > 0 && !boundaryTokenIds->contains(left[keep - 1].tokenId)) {
            --keep;
        }
        keep = keep > 0 ? keep - 1 : 0;
    }
    auto const head = keep > 0 ? keep - 1 : 0;
    // Only tokens before `head` are settled, since the coming merge may replace those from `head`
    // on; the next seam resumes its scan there.
    scan = { head, windowStart };
    return head;
}

// The given manager is the first worker, so a size of 4 creates three more. Yields nothing for a
// size below 1 or when models are missing, and process then decodes on the given manager alone.
std::optional<std::vector<std::shared_ptr<AsrManager>>> ChunkProcessor::makeWorkerPool(
    std::shared_ptr<AsrManager> const& manager, std::int64_t size) const
{
    if (size < 1) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<AsrManager>> pool { manager };
    while (static_cast<std::int64_t>(pool.size()) < size) {
        auto models = manager->asrModels();
        if (!models) {
            return std::nullopt;
        }
        pool.push_back(
            AsrManager::create(manager->config(), std::move(models), &manager->executor(), manager->clock()));
    }
    logger_.debug("ChunkProcessor using worker pool of size " + std::to_string(pool.size()));
    return pool;
}

// `manager` is taken by value because a coroutine keeps only a reference to a reference parameter,
// which could dangle after a suspension; `config` refers into it. The processor itself must also
// outlive the task.
lumora::Task<ASRResult> ChunkProcessor::process(std::shared_ptr<AsrManager> manager,
    std::chrono::nanoseconds startUptime, ProgressHandler progressHandler, std::optional<Language> language) const
{
    auto const& config = manager->config();
    auto workers = makeWorkerPool(manager, std::max<std::int64_t>(config.parallelChunkConcurrency, 1))
                       .value_or(std::vector<std::shared_ptr<AsrManager>> { manager });
    auto const models = manager->asrModels();
    auto const version = models ? std::optional(models->version) : std::nullopt;
    if (config.dualDecodeArbitration && !config.melChunkContext && version == AsrModelVersion::v3) {
        co_return co_await processWithDualDecode(manager, std::move(workers), manager->decoderLayerCount(),
            ASRConstants::maxModelSamples, startUptime, std::move(progressHandler), language);
    }

    auto const geometry = chunkGeometry(config.melChunkContext, version);
    auto const plan = version == AsrModelVersion::v3 && !config.melChunkContext
        ? quietChunkStarts(geometry.chunkSamples, geometry.strideSamples, geometry.warmupPrefixSamples > 0)
        : uniformChunkStarts(geometry.strideSamples);
    auto const decoderLayers = manager->decoderLayerCount();
    auto const total = totalSamples_;

    auto const outerStop = co_await lumora::currentStopToken();
    std::stop_source chunkStop;
    // Chunks watch `chunkStop`, not the caller's token, so that both a cancelled caller and a
    // failed chunk can stop them. The callback refers to `chunkStop` and is declared after it, so
    // it is destroyed first.
    std::stop_callback const forwardStop(outerStop, [&chunkStop] { chunkStop.request_stop(); });
    auto const inbox = std::make_shared<Inbox>(manager->executor());
    std::vector<lumora::TaskHandle> tasks;
    Schedule schedule;
    for (std::int64_t w = 0; w < static_cast<std::int64_t>(workers.size()); ++w) {
        schedule.freeWorkers.push_back(w);
    }

    try {
        auto current = plan.empty() ? ChunkStartDecision { 0, false } : plan.front();
        std::int64_t k = 0;
        while (current.start < total) {
            lumora::throwIfCancelled(outerStop);
            auto const window = chunkWindow(k, current, geometry);
            if (!window) {
                break;
            }
            std::vector<float> samples(static_cast<std::size_t>(window->readCount), 0.0F);
            sampleSource_->copySamples(samples.data(), window->readStart, window->readCount);
            if (schedule.freeWorkers.empty()) {
                schedule.file(co_await inbox->next());
                if (schedule.failure) {
                    break;
                }
            }
            auto const w = schedule.freeWorkers.front();
            schedule.freeWorkers.pop_front();
            // The slot must exist before the task is spawned, because file writes to `results` at
            // the chunk's index, which equals `k`.
            schedule.results.emplace_back();
            // The values are matched to the fields by position, so a change to the field order of
            // ChunkJob must be repeated here.
            ChunkJob job { decoderLayers, std::move(samples), window->contextSamples, window->startSample,
                window->isLast, workers[static_cast<std::size_t>(w)], ASRConstants::maxModelSamples, language,
                window->warmupStartFrame, k, w };
            tasks.push_back(
                lumora::spawn(manager->executor(), decodeChunkInTask(std::move(job), chunkStop.get_token(), inbox)));
            ++schedule.inFlight;
            ++k;
            // Progress moves when a chunk is scheduled, not when it is decoded: a chunk ending at
            // sample 240000 of 960000 reports 0.25. The chunk that reaches the end reports nothing
            // here.
            if (progressHandler && window->nominalEnd < total) {
                auto const fraction = static_cast<double>(window->end) / static_cast<double>(total);
                progressHandler(std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0));
            }
            // This chunk already reads to the end of the recording, so any planned starts that
            // remain would add no new audio.
            if (window->nominalEnd >= total) {
                break;
            }
            auto const next = k < static_cast<std::int64_t>(plan.size())
                ? plan[static_cast<std::size_t>(k)]
                : ChunkStartDecision { current.start + geometry.strideSamples, false };
            // Waiting here, before the next chunk's samples are read, keeps a further buffer from
            // sitting in memory while every worker is busy.
            if (schedule.freeWorkers.empty() && schedule.inFlight > 0) {
                schedule.file(co_await inbox->next());
                if (schedule.failure) {
                    break;
                }
            }
            if (next.start >= total) {
                break;
            }
            current = next;
        }
    } catch (...) {
        // A handler cannot contain `co_await`, so the exception is stored, the running chunks are
        // drained below, and only then is it thrown again.
        schedule.failure = std::current_exception();
    }

    // Drain: after a failure the running chunks are stopped, and every chunk is waited for before anything returns.
    while (schedule.inFlight > 0) {
        if (!schedule.failure && outerStop.stop_requested()) {
            schedule.failure = std::make_exception_ptr(lumora::CancelledError {});
        }
        if (schedule.failure) {
            chunkStop.request_stop();
        }
        schedule.file(co_await inbox->next());
    }
    if (schedule.failure) {
        std::rethrow_exception(schedule.failure);
    }

    // The slots are in scheduling order, so the chunks reach the merge in time order whichever
    // finished first.
    std::vector<std::vector<ChunkToken>> chunks;
    for (auto& slot : schedule.results) {
        if (slot) {
            chunks.push_back(std::move(*slot));
        }
    }
    auto const merged = mergeChunkLists(chunks, *manager->vocabulary());
    co_return assemble(*manager, merged, startUptime);
}

std::vector<ChunkToken> ChunkProcessor::mergeChunkLists(
    std::vector<std::vector<ChunkToken>> const& chunks, TokenVocabulary const& vocabulary) const
{
    if (chunks.empty()) {
        return {};
    }
    auto merged = chunks.front();
    if (chunks.size() == 1) {
        if (merged.size() > 1) {
            sortByTimestamp(merged);
        }
        return merged;
    }
    // A merge never yields more tokens than it joins: one buffer instead of a doubling series of fresh ones.
    std::size_t joinedCount = 0;
    for (auto const& chunk : chunks) {
        joinedCount += chunk.size();
    }
    merged.reserve(joinedCount);
    auto const boundaries = wordBoundaryTokenIds(vocabulary);
    auto const variants = caseVariantIds(vocabulary);
    SeamScan scan;
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        if (chunks[i].empty()) {
            continue; // joins as nothing; merging would copy the whole stream so far
        }
        // Only the end of the stream so far takes part in a merge; the rest stays in place instead of being copied
        // at every seam, and each seam's scan for that end starts where the previous one settled, so the cost per
        // minute stays flat as recordings grow.
        auto const head = untouchedPrefix(merged, chunks[i], boundaries, scan);
        // The join needs its left side as a separate list. With 5000 tokens merged so far and a
        // `head` of 4980, only 20 are copied and replaced by the joined ones.
        std::vector<ChunkToken> const tail(merged.begin() + static_cast<std::ptrdiff_t>(head), merged.end());
        auto joined = mergeTokenStreams(tail, chunks[i], boundaries, variants);
        merged.resize(head);
        merged.insert(merged.end(), std::make_move_iterator(joined.begin()), std::make_move_iterator(joined.end()));
    }
    if (merged.size() > 1) {
        sortByTimestamp(merged);
    }
    return removeCaseVariantDuplicates(std::move(merged), vocabulary);
}

} // namespace velquor
