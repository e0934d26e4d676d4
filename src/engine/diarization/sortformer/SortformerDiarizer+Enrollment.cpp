/*
 * Learns a speaker from a short recording by running it through the streaming pipeline and naming
 * the slot that spoke longest. Audio is resampled before the lock is taken; under it, the timeline
 * is reset, the recording's chunks are run and delivered, and the segments' lengths are added up
 * per slot. A clean-up then clears the stream's buffers and counters and drops the slots that are
 * neither earlier speakers nor the enrolled one.
 */
#include "engine/diarization/sortformer/SortformerDiarizer.hpp"

#include <fmt/format.h>

#include <map>
#include <set>

namespace velquor {

namespace {

std::string enrolledNameText(std::optional<std::string> const& named)
{
    return named ? "named '" + *named + "'" : "(no name)";
}

} // namespace

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(std::span<float const> withAudio,
    std::optional<double> sourceSampleRate, std::optional<std::string> named, bool overwritingAssignedSpeakerName)
{
    if (withAudio.empty()) {
        logger_.warning("Failed to enroll speaker " + enrolledNameText(named) + " because no speech detected");
        return nullptr;
    }
    auto const samples = resampleIfNeeded(withAudio, sourceSampleRate);
    std::scoped_lock guard(lock_);
    return enrollLocked(samples, named, overwritingAssignedSpeakerName);
}

// The caller holds lock_. The model check comes before the timeline is touched, so a failure there
// leaves the timeline as it was.
std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollLocked(
    std::vector<float> const& samples, std::optional<std::string> const& named, bool overwritingAssignedSpeakerName)
{
    requireModels();
    auto const nameText = enrolledNameText(named);
    if (timeline_->hasSegments())
        logger_.warning("Trying to enroll a speaker while timeline has segments; timeline will be reset");
    timeline_->reset(true);
    // Collected before the recording runs, so slots that the run itself adds are not in the set
    // and the clean-up removes them.
    std::set<std::int64_t> keptIndices;
    for (auto const& [index, speaker] : timeline_->speakers())
        keptIndices.insert(index);
    // The recording is analysed as a stream of its own; what it leaves in the buffers is cleared again below.
    clearStreamCursors();
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    computeFeatures(nextChunkTarget());

    // The set is captured by reference, so an index inserted after this point is also kept when
    // the clean-up runs.
    auto cleanUp = [&] {
        timeline_->resetKeepingSpeakersWhere(
            [&](DiarizerSpeaker const& speaker) { return keptIndices.contains(speaker.index()); });
        numFramesProcessed_ = 0;
        clearStreamCursors();
    };
    Rows rows;
    try {
        runPendingChunks(rows, {});
    } catch (...) {
        // Rows confirmed before the failing chunk are still delivered, then the same error goes on
        // to the caller.
        if (rows.confirmedFrames > 0)
            deliver(rows);
        throw;
    }
    if (rows.confirmedFrames == 0) {
        // Nothing of the recording may stay buffered, or the next stream would begin with it.
        cleanUp();
        // The minimum is the seconds of one output frame (stride x subsampling / sample rate)
        // times the frames of a chunk and its right context, since a chunk needs both.
        logger_.warning(fmt::format("Failed to enroll speaker {}: not enough audio was provided. Please provide at "
                                    "least {:.2f} seconds of speech.",
            nameText,
            static_cast<float>(SortformerConfig::melStride) * static_cast<float>(SortformerConfig::subsamplingFactor)
                / static_cast<float>(SortformerConfig::sampleRate)
                * static_cast<float>(config_.chunkLen + config_.chunkRightContext)));
        return nullptr;
    }
    auto const update = deliver(rows);
    std::map<std::int64_t, std::int64_t> frames;
    for (auto const& segment : update.finalizedSegments)
        frames[segment.speakerIndex] += segment.endFrame - segment.startFrame;
    // Tentative segments count too, so speech that runs to the end of the recording is not lost. A
    // slot with a finalized segment 0 to 10 and a tentative one 12 to 20 scores 18.
    for (auto const& segment : update.tentativeSegments)
        frames[segment.speakerIndex] += segment.endFrame - segment.startFrame;

    std::optional<std::int64_t> best;
    // The map is walked in rising index order with a strict comparison, so equal counts go to the
    // lowest slot.
    for (auto const& [index, count] : frames)
        if (!best || count > frames[*best])
            best = index;
    std::shared_ptr<DiarizerSpeaker> result;
    if (!best || frames[*best] <= 0) {
        logger_.warning("Failed to enroll speaker " + nameText + " because no speech detected");
    } else {
        auto const speakers = timeline_->speakers();
        auto const existing = speakers.find(*best);
        // A slot without a name is taken over without a warning; a named one needs the caller's
        // permission, and a refusal leaves its name alone.
        if (existing != speakers.end() && existing->second->name()) {
            auto const old = *existing->second->name();
            if (!overwritingAssignedSpeakerName) {
                logger_.warning(fmt::format("Failed to enroll speaker {}: diarizer matched existing speaker '{}' at "
                                            "index {} and overwritingAssignedSpeakerName=false",
                    nameText, old, *best));
                cleanUp();
                return nullptr;
            }
            logger_.warning(fmt::format(
                "Newly-enrolled speaker {} will overwrite the old one named {} at index {}", nameText, old, *best));
        }
        // The index joins the kept set before the clean-up, or the new speaker would be dropped
        // with the recording's segments.
        result = timeline_->upsertSpeaker(named, *best);
        if (result)
            keptIndices.insert(*best);
    }
    cleanUp();
    logger_.info(fmt::format("Enrolled speaker {} with {} samples ({:.1f}s), spkcache={}, fifo={}", nameText,
        samples.size(), static_cast<float>(samples.size()) / static_cast<float>(SortformerConfig::sampleRate),
        state_.spkcacheLength, state_.fifoLength));
    return result;
}

} // namespace velquor
