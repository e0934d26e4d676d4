/*
 * Splits a 16 kHz recording into chunks, finds who speaks when in each, and returns the timed
 * segments chunk by chunk. performCompleteDiarization reads each chunk into one reused buffer;
 * processChunk segments it, extracts masked embeddings, matches them against speakerManager and
 * has buildSegments turn runs of active frames into segments. Speaker identity carries from chunk
 * to chunk through speakerManager, so the names given in a later chunk depend on the earlier ones.
 * initialize must come before any diarization, and again after cleanup.
 */
#include "engine/diarization/DiarizerManager.hpp"

#include "engine/diarization/AudioValidation.hpp"
#include "engine/diarization/DiarizerError.hpp"
#include "engine/foundation/DiskBackedAudioSampleSource.hpp"
#include "engine/foundation/detail/SampleWindow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velquor {

namespace {

// A recording already in memory, read in place.
class SampleSpanSource final : public AudioSampleSource {
public:
    // Holds a view, not a copy, so the samples must outlive the source. The span overload of
    // performCompleteDiarization makes one as a temporary that lasts just for its call.
    explicit SampleSpanSource(std::span<float const> samples)
        : samples_(samples)
    {
    }

    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override
    {
        auto const n = detail::clampedSampleCount(sampleCount(), offset, count);
        std::copy_n(samples_.begin() + offset, n, destination);
    }

private:
    std::span<float const> samples_;
};

// Whole seconds, halves away from zero, held within a week either way so that no product below overflows and a NaN
// counts as 0.
std::int64_t wholeSeconds(float seconds)
{
    // At 16,000 samples a second this limit gives 9,676,800,000 samples, well within 64 bits but
    // not 32. Within it, 2.5 becomes 3 and 0.4 becomes 0.
    constexpr double limit = 7 * 24 * 3600;
    // NaN would pass through round and clamp unchanged, and converting it to an integer is
    // undefined behaviour.
    if (std::isnan(seconds)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(std::round(static_cast<double>(seconds)), -limit, limit));
}

float euclideanLength(std::vector<float> const& values)
{
    // The float start value keeps the running sum in float. {3, 4} gives 5, and an empty vector
    // gives 0.
    return std::sqrt(std::inner_product(values.begin(), values.end(), values.begin(), 0.0F));
}

} // namespace

// speakerManager is declared before config_ and so is built first: its arguments must come from
// the parameter, not the member. The default threshold of 0.7 gives it 0.84 and 0.56.
DiarizerManager::DiarizerManager(DiarizerConfig config, lumora::Clock const& clock)
    : speakerManager(config.clusteringThreshold * 1.2F, config.clusteringThreshold * 0.8F, config.minSpeechDuration,
        config.minEmbeddingUpdateDuration, clock)
    , logger_("Diarizer")
    , config_(config)
    , clock_(&clock)
{
}

std::shared_ptr<lumora::coreml::MLModel> DiarizerManager::segmentationModel() const
{
    return models_ ? models_->segmentationModel : nullptr;
}

void DiarizerManager::initialize(DiarizerModels models)
{
    logger_.info("Initializing diarization system");
    // The extractor shares the embedding model and must be made before models is moved from below.
    embeddingExtractor = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
    logger_.info("EmbeddingExtractor initialized with embedding model");
    models_ = std::move(models);
}

void DiarizerManager::cleanup()
{
    // Diarization and extractSpeakerEmbedding both test models_, so they throw notInitialized from
    // here on, although the extractor still exists.
    models_.reset();
    logger_.info("Diarization resources cleaned up");
}

AudioValidationResult DiarizerManager::validateAudio(std::span<float const> samples) const
{
    return AudioValidation::validateAudio(samples);
}

bool DiarizerManager::validateEmbedding(std::span<float const> embedding) const
{
    return AudioValidation::validateEmbedding(embedding);
}

void DiarizerManager::initializeKnownSpeakers(std::vector<Speaker> const& speakers)
{
    speakerManager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

std::vector<float> DiarizerManager::extractSpeakerEmbedding(std::span<float const> samples)
{
    if (!embeddingExtractor || !models_) {
        throw DiarizerError::notInitialized();
    }
    // The mask needs one value per segmentation frame, and that count is read from the second
    // dimension of the model's declared output. A shape of {1, 589, 3} would give a single mask of
    // 589 ones.
    auto const* output = models_->segmentationModel->modelDescription().output("segments");
    if (!output || output->shape.size() < 2 || output->shape[1] < 1) {
        throw DiarizerError::processingFailed("Cannot determine segmentation frame count from model output shape");
    }
    std::vector<std::vector<float>> const masks { std::vector<float>(
        static_cast<std::size_t>(output->shape[1]), 1.0F) };
    // A mask whose sum is below the minimum yields a zero vector rather than an error, so fewer
    // than 10 declared frames would return 256 zeros.
    auto embeddings = embeddingExtractor->getEmbeddings(samples, masks, extractionActivityMinimum);
    if (embeddings.empty()) {
        throw DiarizerError::embeddingExtractionFailed();
    }
    return std::move(embeddings.front());
}

DiarizationResult DiarizerManager::performCompleteDiarization(
    std::span<float const> samples, std::int64_t sampleRate, double atTime, ProgressHandler const& progressHandler)
{
    return performCompleteDiarization(SampleSpanSource(samples), sampleRate, atTime, progressHandler);
}

DiarizationResult DiarizerManager::performCompleteDiarization(
    AudioSampleSource const& samples, std::int64_t sampleRate, double atTime, ProgressHandler const& progressHandler)
{
    if (!models_) {
        throw DiarizerError::notInitialized();
    }
    // The models take ten seconds at 16 kHz and give frames of 270 samples: at any other rate every time would be off.
    if (sampleRate != modelSampleRate) {
        throw DiarizerError::processingFailed(
            fmt::format("Sample rate {} Hz is not supported; the diarizer's models take 16000 Hz", sampleRate));
    }
    // Durations are rounded to whole seconds before the subtraction. A 10 s chunk with 2.5 s of
    // overlap gives 160,000 - 48,000, a step of 112,000 samples.
    auto const chunkSize = wholeSeconds(config_.chunkDuration) * sampleRate;
    auto const overlapSize = wholeSeconds(config_.chunkOverlap) * sampleRate;
    auto const step = chunkSize - overlapSize;
    // Rounding can make unequal settings meet here: 10.4 and 9.6 both become 10.
    if (step == 0) {
        throw DiarizerError::processingFailed(
            "Chunk duration and overlap are equal in whole seconds; the chunks cannot advance");
    }

    // The models read the first 160,000 samples of a chunk only, so a longer chunk needs no larger buffer.
    std::vector<float> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(chunkSize, 1, modelChunkSamples)));
    // Null for a source that is not file-backed, which then has no pages to give back.
    auto const* file = dynamic_cast<DiskBackedAudioSampleSource const*>(&samples);
    auto const total = samples.sampleCount();
    std::vector<TimedSpeakerSegment> segments;
    StageSeconds seconds;
    // The test on step keeps a negative step, from an overlap longer than the chunk, from moving
    // chunkStart below zero; the loop is then skipped and no segments result.
    for (std::int64_t chunkStart = 0; step > 0 && chunkStart < total; chunkStart += step) {
        auto const chunkLength = std::clamp<std::int64_t>(
            std::min(chunkStart + chunkSize, total) - chunkStart, 0, static_cast<std::int64_t>(buffer.size()));
        // Clears the previous chunk's samples, which would otherwise follow a short last chunk.
        // With default settings, 400,000 samples give chunks at 0, 160,000 and 320,000, and the
        // last fills half the buffer.
        std::fill(buffer.begin(), buffer.end(), 0.0F);
        samples.copySamples(buffer.data(), chunkStart, chunkLength);
        // A chunk at sample 320,000 with atTime 5 gets an offset of 25 seconds.
        auto const offset = static_cast<double>(chunkStart) / static_cast<double>(sampleRate) + atTime;
        auto chunkSegments = processChunk(buffer, offset, seconds);
        segments.insert(segments.end(), std::make_move_iterator(chunkSegments.begin()),
            std::make_move_iterator(chunkSegments.end()));
        if (file) {
            // The next chunk starts at chunkStart + step, so pages holding the overlap are kept.
            file->releasePagesBefore(chunkStart + step);
        }
        if (progressHandler) {
            progressHandler(static_cast<double>(std::min(total, chunkStart + step)) / static_cast<double>(total));
        }
    }
    // Reports completion even when the loop never ran, as for an empty source; otherwise the
    // handler may receive 1.0 twice.
    if (progressHandler) {
        progressHandler(1.0);
    }
    auto const postProcessingStart = clock_->uptime();
    auto const postProcessingSeconds = secondsSince(postProcessingStart);

    DiarizationResult result { std::move(segments), std::nullopt, std::nullopt, std::nullopt };
    if (config_.debugMode) {
        std::unordered_map<std::string, std::vector<float>> database;
        // The list comes from the manager's lasting database, so speakers of earlier calls and
        // seeded ones can appear too.
        for (auto const& speaker : speakerManager.getSpeakerList()) {
            database.emplace(speaker.id, speaker.currentEmbedding);
        }
        result.speakerDatabase = std::move(database);
        result.timings = PipelineTimings(models_->compilationDuration, 0, seconds.segmentation, seconds.embedding,
            seconds.clustering, postProcessingSeconds);
    }
    return result;
}

// Runs the three timed stages on one chunk. Everything is indexed by local speaker 0 to 2, whose
// numbering means nothing outside the chunk; speakerIds links it to the database.
std::vector<TimedSpeakerSegment> DiarizerManager::processChunk(
    std::span<float const> buffer, double offset, StageSeconds& seconds)
{
    auto const chunkStart = clock_->uptime();
    auto const segmentation
        = segmentationProcessor_.getSegments(buffer, *models_->segmentationModel, modelChunkSamples).segments;
    seconds.segmentation += secondsSince(chunkStart);

    auto const embeddingStart = clock_->uptime();
    // The extractor is a public member that callers can reset, so it is tested apart from models_.
    if (!embeddingExtractor) {
        throw DiarizerError::notInitialized();
    }
    auto const& frames = segmentation.front();
    std::vector<std::vector<float>> masks(3, std::vector<float>(frames.size(), 0.0F));
    std::vector<float> activities(3, 0.0F);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        auto const& frame = frames[f];
        // Frames where speakers overlap are blanked in the masks, so that an embedding draws on
        // one voice, yet they still count as activity. A frame {1, 1, 0} adds nothing to the masks
        // and 1 to each of the first two activities.
        bool const overlap = frame[0] + frame[1] + frame[2] >= 2.0F;
        for (std::size_t s = 0; s < 3; ++s) {
            masks[s][f] = overlap ? 0.0F : frame[s];
            activities[s] += frame[s];
        }
    }
    // One vector comes back per mask, zeros for a mask with too little activity, so positions
    // still match the local speakers.
    auto const embeddings = embeddingExtractor->getEmbeddings(buffer, masks, config_.minActiveFramesCount);
    seconds.embedding += secondsSince(embeddingStart);

    auto const clusteringStart = clock_->uptime();
    std::vector<std::string> speakerIds(3);
    for (std::size_t s = 0; s < 3 && s < embeddings.size(); ++s) {
        // The negated comparison also rejects a NaN activity. A skipped speaker keeps an empty
        // identifier, which makes buildSegments drop its segments.
        if (!(activities[s] > config_.minActiveFramesCount) || !AudioValidation::validateEmbedding(embeddings[s])) {
            continue;
        }
        // Activity is a sum over frames, so 100 fully active frames count as 1.6875 seconds of
        // speech.
        auto const speechDuration = activities[s] * static_cast<float>(frameStepSeconds);
        if (auto const speaker = speakerManager.assignSpeaker(embeddings[s], speechDuration, 1.0F)) {
            speakerIds[s] = speaker->id;
        }
    }
    seconds.clustering += secondsSince(clusteringStart);

    auto chunkSegments = buildSegments(segmentation, embeddings, speakerIds, activities, offset);
    // Segments arrive grouped by local speaker. The stable sort orders them by time and keeps that
    // speaker order for equal starts.
    std::stable_sort(chunkSegments.begin(), chunkSegments.end(),
        [](auto const& a, auto const& b) { return a.startTimeSeconds < b.startTimeSeconds; });
    return chunkSegments;
}

std::vector<TimedSpeakerSegment> DiarizerManager::buildSegments(SegmentationProcessor::Segments const& segmentation,
    std::vector<std::vector<float>> const& embeddings, std::vector<std::string> const& speakerIds,
    std::vector<float> const& activities, double offset) const
{
    std::vector<TimedSpeakerSegment> segments;
    auto const& frames = segmentation.front();
    auto const frameCount = static_cast<std::int64_t>(frames.size());
    for (std::size_t s = 0; s < 3; ++s) {
        if (activities[s] < config_.minActiveFramesCount) {
            continue;
        }
        // A speaker is active above 0.3, or above 0.15 while someone else is above 0.3. In a frame
        // {0.5, 0.2, 0} the second speaker counts as active; in {0, 0.2, 0} it does not.
        auto const isActive = [&](std::int64_t f) {
            auto const& frame = frames[static_cast<std::size_t>(f)];
            bool otherSpeaks = false;
            for (std::size_t other = 0; other < 3; ++other) {
                otherSpeaks = otherSpeaks || (other != s && frame[other] > 0.3F);
            }
            return frame[s] > 0.3F || (otherSpeaks && frame[s] > 0.15F);
        };
        // Emits frames a up to but not including b as a segment, unless the speaker is unassigned
        // or the run too short.
        auto const close = [&](std::int64_t a, std::int64_t b) {
            if (speakerIds[s].empty() || s >= embeddings.size()) {
                return;
            }
            auto const start = offset + static_cast<double>(a) * frameStepSeconds;
            auto const end = offset + static_cast<double>(b) * frameStepSeconds;
            // With the default minimum of 1 second, 59 frames (0.995625 s) are dropped and 60
            // (1.0125 s) are kept.
            if (static_cast<float>(end - start) < config_.minSpeechDuration) {
                return;
            }
            auto const& embedding = embeddings[s];
            // An embedding length of 5 contributes 0.5, and 10 or more contributes 1. b is greater
            // than a at both calls, so the divisor is at least 1.
            auto const quality
                = std::min(1.0F, euclideanLength(embedding) / 10.0F) * (activities[s] / static_cast<float>(b - a));
            segments.emplace_back(
                speakerIds[s], embedding, static_cast<float>(start), static_cast<float>(end), quality);
        };
        constexpr std::int64_t none = -1; // no segment open
        std::int64_t open = none;
        for (std::int64_t f = 0; f < frameCount; ++f) {
            bool const active = isActive(f);
            if (active && open == none) {
                open = f;
            } else if (!active && open != none) {
                close(open, f);
                open = none;
            }
        }
        // Closes a run still active at the last frame. Runs are not joined across chunks, so a
        // turn crossing a chunk edge comes back as separate segments.
        if (open != none) {
            close(open, frameCount);
        }
    }
    return segments;
}

double DiarizerManager::secondsSince(std::chrono::nanoseconds start) const
{
    return std::chrono::duration<double>(clock_->uptime() - start).count();
}

} // namespace velquor
