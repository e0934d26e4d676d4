/*
 * Turns per-frame speaker probabilities into speech segments while a stream runs. A chunk enters
 * through addPredictions() or addChunk(), is checked and runs through buildSegments() twice: its
 * finalized frames advance the per-slot scratch states, its tentative frames only a copy of them.
 * emit() hands each resulting segment to the returned update and, if segments are stored, to the
 * slot's speaker. finalizedCursorFrame_ is the position of the next frame to become final, so it
 * must move between the two passes. Entry points take lock_ first and a speaker's own lock after
 * it; helpers that change the stream expect lock_ to be held.
 */
#include "engine/diarization/timeline/DiarizerTimeline.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace velquor {
namespace {

DiarizerTimelineConfig checkedTimelineConfig(DiarizerTimelineConfig config)
{
    // The frames factory holds the limits.
    DiarizerTimelineConfig::frames(config.numSpeakers, config.frameDurationSeconds, config.onsetThreshold,
        config.offsetThreshold, config.onsetPadFrames, config.offsetPadFrames, config.minFramesOn, config.minFramesOff,
        config.activityType, config.maxStoredFrames, config.storeSegments);
    return config;
}

std::int64_t timelineFramesIn(std::vector<float> const& values, std::int64_t numSpeakers)
{
    return static_cast<std::int64_t>(values.size()) / numSpeakers;
}

// `base` is the index where relative frame 0 begins. The overflow checks keep an extreme frame
// number from wrapping into a valid index, and out-of-range requests give NaN rather than a
// probability.
float lookUpStored(std::vector<float> const& values, std::int64_t relativeFrame, std::int64_t base,
    std::int64_t speaker, std::int64_t numSpeakers)
{
    std::int64_t index = 0;
    if (speaker < 0 || speaker >= numSpeakers || __builtin_mul_overflow(relativeFrame, numSpeakers, &index)
        || __builtin_add_overflow(index, base, &index) || index < 0
        || index >= static_cast<std::int64_t>(values.size()))
        return std::nanf("");
    return values[static_cast<std::size_t>(index + speaker)];
}

} // namespace

DiarizerTimeline::DiarizerTimeline(DiarizerTimelineConfig config)
    : config_(checkedTimelineConfig(config))
    , scratches_(static_cast<std::size_t>(config_.numSpeakers))
{
}

DiarizerTimeline::DiarizerTimeline(Snapshot snapshot, DiarizerTimelineConfig config)
    : DiarizerTimeline(config)
{
    // Runs before anything is moved in, because buildSegments() indexes scratches_ by slot and
    // needs one for each of the numSpeakers slots.
    checkSnapshot(snapshot);
    finalizedPredictions_ = std::move(snapshot.finalizedPredictions);
    tentativePredictions_ = std::move(snapshot.tentativePredictions);
    finalizedCursorFrame_ = snapshot.numFinalizedFrames;
    scratches_ = std::move(snapshot.scratches);
    if (config_.storeSegments) {
        for (auto& [slot, speaker] : snapshot.speakers)
            speakers_[slot] = std::make_shared<DiarizerSpeaker>(std::move(speaker));
    }
}

DiarizerTimeline::DiarizerTimeline(ConfiguredSnapshot configured)
    : DiarizerTimeline(std::move(configured.snapshot), configured.config)
{
}

DiarizerTimeline::DiarizerTimeline(std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions,
    DiarizerTimelineConfig config, bool isComplete)
    : DiarizerTimeline(config)
{
    rebuild(std::move(finalizedPredictions), std::move(tentativePredictions), false, isComplete);
}

DiarizerTimeline::DiarizerTimeline(std::vector<float> allPredictions, DiarizerTimelineConfig config, bool isComplete)
    : DiarizerTimeline(std::move(allPredictions), {}, config, isComplete)
{
}

DiarizerTimelineUpdate DiarizerTimeline::addPredictions(
    std::vector<float> finalizedPredictions, std::vector<float> tentativePredictions)
{
    std::scoped_lock guard(lock_);
    auto const finalizedFrames = timelineFramesIn(finalizedPredictions, config_.numSpeakers);
    auto const tentativeFrames = timelineFramesIn(tentativePredictions, config_.numSpeakers);
    return applyChunk({ finalizedCursorFrame_, std::move(finalizedPredictions), finalizedFrames,
        std::move(tentativePredictions), tentativeFrames });
}

DiarizerTimelineUpdate DiarizerTimeline::addChunk(DiarizerChunkResult chunk)
{
    std::scoped_lock guard(lock_);
    return applyChunk(std::move(chunk));
}

DiarizerTimelineUpdate DiarizerTimeline::applyChunk(DiarizerChunkResult chunk)
{
    validatePredictionCounts(chunk.finalizedPredictions.size(), chunk.tentativePredictions.size());
    // An absent limit also differs from 0 and stores every row; a limit of 0 skips storing
    // finalized rows.
    if (config_.maxStoredFrames != 0) {
        finalizedPredictions_.insert(
            finalizedPredictions_.end(), chunk.finalizedPredictions.begin(), chunk.finalizedPredictions.end());
        trimStoredPredictions();
    }
    // The look-ahead is replaced, not appended to, since each chunk brings a newer view of the
    // frames after the cursor. The speakers' old tentative segments go for the same reason.
    tentativePredictions_ = chunk.tentativePredictions;
    for (auto const& [slot, speaker] : speakers_)
        speaker->clearTentative(true);
    DiarizerTimelineUpdate update { {}, {}, std::move(chunk) };
    buildSegments(update.chunkResult.finalizedPredictions, Pass::finalized, update);
    // Moves after the finalized pass, which starts at the old cursor, and before the tentative
    // one. With the cursor at 100 and 6 finalized frames, the passes begin at 100 and 106.
    finalizedCursorFrame_ += update.chunkResult.finalizedFrameCount;
    buildSegments(update.chunkResult.tentativePredictions, Pass::tentative, update);
    return update;
}

void DiarizerTimeline::finalize()
{
    std::scoped_lock guard(lock_);
    finalizeLocked();
}

// Takes the tentative rows and segments over as they stand, without running buildSegments() again.
// It does not lock, because rebuild() calls it with lock_ already held.
void DiarizerTimeline::finalizeLocked()
{
    finalizedPredictions_.insert(
        finalizedPredictions_.end(), tentativePredictions_.begin(), tentativePredictions_.end());
    finalizedCursorFrame_ += timelineFramesIn(tentativePredictions_, config_.numSpeakers);
    tentativePredictions_.clear();
    for (auto const& [slot, speaker] : speakers_)
        speaker->finalize();
    trimStoredPredictions();
}

DiarizerTimelineUpdate DiarizerTimeline::rebuild(std::vector<float> finalizedPredictions,
    std::vector<float> tentativePredictions, bool keepingSpeakers, bool isComplete)
{
    std::scoped_lock guard(lock_);
    // Checked before the reset, so that misaligned input leaves the old stream in place.
    validatePredictionCounts(finalizedPredictions.size(), tentativePredictions.size());
    resetLocked(keepingSpeakers);
    auto const finalizedFrames = timelineFramesIn(finalizedPredictions, config_.numSpeakers);
    auto const tentativeFrames = timelineFramesIn(tentativePredictions, config_.numSpeakers);
    finalizedPredictions_ = finalizedPredictions;
    tentativePredictions_ = tentativePredictions;
    DiarizerTimelineUpdate update { {}, {},
        { 0, std::move(finalizedPredictions), finalizedFrames, std::move(tentativePredictions), tentativeFrames } };
    buildSegments(update.chunkResult.finalizedPredictions, Pass::finalized, update);
    finalizedCursorFrame_ = finalizedFrames;
    buildSegments(update.chunkResult.tentativePredictions, Pass::tentative, update);
    if (isComplete)
        finalizeLocked();
    else
        trimStoredPredictions();
    return update;
}

void DiarizerTimeline::reset(bool keepingSpeakers)
{
    std::scoped_lock guard(lock_);
    resetLocked(keepingSpeakers);
}

// The predicate runs for all speakers before anything is cleared, so an exception from it leaves
// the timeline as it was.
void DiarizerTimeline::resetKeepingSpeakersWhere(std::function<bool(DiarizerSpeaker const&)> const& predicate)
{
    std::scoped_lock guard(lock_);
    Speakers kept;
    for (auto const& [slot, speaker] : speakers_) {
        if (predicate(*speaker))
            kept.emplace(slot, speaker);
    }
    clearStreamLocked();
    speakers_ = std::move(kept);
    for (auto const& [slot, speaker] : speakers_)
        speaker->reset();
}

void DiarizerTimeline::resetLocked(bool keepingSpeakers)
{
    clearStreamLocked();
    if (keepingSpeakers) {
        for (auto const& [slot, speaker] : speakers_)
            speaker->reset();
    } else {
        speakers_.clear();
    }
}

// Fresh scratches drop speech still open in the old stream, whose frame numbers mean nothing once
// the cursor is back at 0.
void DiarizerTimeline::clearStreamLocked()
{
    finalizedPredictions_.clear();
    tentativePredictions_.clear();
    finalizedCursorFrame_ = 0;
    scratches_.assign(static_cast<std::size_t>(config_.numSpeakers), SegmentScratch {});
}

DiarizerTimeline::Snapshot DiarizerTimeline::takeSnapshot() const
{
    std::scoped_lock guard(lock_);
    Snapshot snapshot { {}, finalizedPredictions_, tentativePredictions_, finalizedCursorFrame_, scratches_ };
    for (auto const& [slot, speaker] : speakers_)
        snapshot.speakers.emplace(slot, speaker->takeSnapshot());
    return snapshot;
}

void DiarizerTimeline::rollback(Snapshot snapshot, bool keepingSpeakers)
{
    std::scoped_lock guard(lock_);
    checkSnapshot(snapshot);
    finalizedPredictions_ = std::move(snapshot.finalizedPredictions);
    tentativePredictions_ = std::move(snapshot.tentativePredictions);
    finalizedCursorFrame_ = snapshot.numFinalizedFrames;
    scratches_ = std::move(snapshot.scratches);
    // Only slots occupied now are restored, and keepingSpeakers also lets them keep their current
    // names. Moving the saved value out leaves the map's keys intact, which the erase below still
    // looks up.
    for (auto& [slot, saved] : snapshot.speakers) {
        if (auto const found = speakers_.find(slot); found != speakers_.end())
            found->second->rollback(std::move(saved), keepingSpeakers);
    }
    if (!keepingSpeakers)
        std::erase_if(speakers_, [&](auto const& entry) { return !snapshot.speakers.contains(entry.first); });
}

// An explicit index is only checked against the range and may be occupied. Without one the lowest
// free slot wins: with 0 and 2 taken the answer is 1, and with all taken it is absent.
std::optional<std::int64_t> DiarizerTimeline::chooseSlot(std::optional<std::int64_t> atIndex) const
{
    if (atIndex)
        return *atIndex >= 0 && *atIndex < config_.numSpeakers ? atIndex : std::nullopt;
    for (std::int64_t slot = 0; slot < config_.numSpeakers; ++slot) {
        if (!speakers_.contains(slot))
            return slot;
    }
    return std::nullopt;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(
    std::optional<std::string> named, std::optional<std::int64_t> atIndex)
{
    std::scoped_lock guard(lock_);
    auto const slot = chooseSlot(atIndex);
    if (!slot)
        return nullptr;
    auto& speaker = speakers_[*slot];
    // An existing speaker keeps its identifier and segments; an absent name clears the old one.
    if (speaker)
        speaker->rename(std::move(named));
    else
        speaker = std::make_shared<DiarizerSpeaker>(lumora::UUID::random(), *slot, std::move(named));
    return speaker;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::upsertSpeaker(
    std::shared_ptr<DiarizerSpeaker> speaker, std::optional<std::int64_t> atIndex, bool transferCurrentSegment)
{
    std::scoped_lock guard(lock_);
    auto const slot = chooseSlot(atIndex);
    if (!slot || !speaker)
        return nullptr;
    auto& scratch = scratches_[static_cast<std::size_t>(*slot)];
    if (!transferCurrentSegment) {
        scratch = {};
    } else if (auto const occupant = speakers_.find(*slot); scratch.speaking && occupant != speakers_.end()) {
        auto const from = scratch.startFrame;
        // While a run is open, the occupant's last segment belongs to it only if it starts no
        // earlier than the scratch does; an older one stays with the occupant. The predicate looks
        // at the segment alone, as it runs under the occupant's lock.
        if (auto moved
            = occupant->second->popLastIf([from](DiarizerSegment const& last) { return last.startFrame >= from; }))
            speaker->append(std::move(*moved));
    }
    speakers_[*slot] = speaker;
    speaker->reassign(*slot);
    return speaker;
}

std::shared_ptr<DiarizerSpeaker> DiarizerTimeline::removeSpeaker(std::int64_t atIndex, bool clearCurrentSegment)
{
    std::scoped_lock guard(lock_);
    if (atIndex < 0 || atIndex >= config_.numSpeakers)
        return nullptr;
    if (clearCurrentSegment)
        scratches_[static_cast<std::size_t>(atIndex)] = {};
    auto const found = speakers_.find(atIndex);
    if (found == speakers_.end())
        return nullptr;
    auto removed = found->second;
    speakers_.erase(found);
    return removed;
}

std::vector<float> DiarizerTimeline::finalizedPredictions() const
{
    std::scoped_lock guard(lock_);
    return finalizedPredictions_;
}

std::vector<float> DiarizerTimeline::tentativePredictions() const
{
    std::scoped_lock guard(lock_);
    return tentativePredictions_;
}

std::int64_t DiarizerTimeline::numFinalizedFrames() const
{
    std::scoped_lock guard(lock_);
    return finalizedCursorFrame_;
}

std::int64_t DiarizerTimeline::numTentativeFrames() const
{
    std::scoped_lock guard(lock_);
    return timelineFramesIn(tentativePredictions_, config_.numSpeakers);
}

// Both parts are read under one lock; adding two separately locked counts could mix two chunks.
std::int64_t DiarizerTimeline::numFrames() const
{
    std::scoped_lock guard(lock_);
    return finalizedCursorFrame_ + timelineFramesIn(tentativePredictions_, config_.numSpeakers);
}

float DiarizerTimeline::finalizedDuration() const
{
    return static_cast<float>(numFinalizedFrames()) * config_.frameDurationSeconds;
}

float DiarizerTimeline::tentativeDuration() const
{
    return static_cast<float>(numTentativeFrames()) * config_.frameDurationSeconds;
}

float DiarizerTimeline::duration() const { return static_cast<float>(numFrames()) * config_.frameDurationSeconds; }

// The map is a copy but the speakers in it are shared, so later segments show up in them.
DiarizerTimeline::Speakers DiarizerTimeline::speakers() const
{
    std::scoped_lock guard(lock_);
    return speakers_;
}

bool DiarizerTimeline::hasSegments() const
{
    std::scoped_lock guard(lock_);
    for (auto const& [slot, speaker] : speakers_) {
        if (speaker->hasSegments())
            return true;
    }
    return false;
}

// Stored rows end at the cursor, so the lookup counts back from the end of the list. With the
// cursor at 100, 4 slots and 40 stored values, frame 95 starts at -5 * 4 + 40 = 20, while frame 89
// gives -4 and so NaN.
float DiarizerTimeline::probability(std::int64_t speaker, std::int64_t frame) const
{
    std::scoped_lock guard(lock_);
    auto const stored = static_cast<std::int64_t>(finalizedPredictions_.size());
    std::int64_t relative = 0;
    if (__builtin_sub_overflow(frame, finalizedCursorFrame_, &relative))
        return std::nanf("");
    return lookUpStored(finalizedPredictions_, relative, stored, speaker, config_.numSpeakers);
}

float DiarizerTimeline::tentativeProbability(std::int64_t speaker, std::int64_t frame) const
{
    std::scoped_lock guard(lock_);
    std::int64_t relative = 0;
    if (__builtin_sub_overflow(frame, finalizedCursorFrame_, &relative))
        return std::nanf("");
    return lookUpStored(tentativePredictions_, relative, 0, speaker, config_.numSpeakers);
}

// Runs a small state machine per slot. A run opens above onsetThreshold and lasts until a value
// falls below offsetThreshold; with 0.6 and 0.4, a value of 0.5 keeps a run open but starts none.
// A finished run is held in the scratch rather than emitted at once, as the next run may still
// join it.
void DiarizerTimeline::buildSegments(std::vector<float> const& predictions, Pass pass, DiarizerTimelineUpdate& update)
{
    auto const slots = config_.numSpeakers;
    auto const frames = timelineFramesIn(predictions, slots);
    // The tentative pass goes on even without frames, because a held segment or an open run must
    // still be shown.
    if (pass == Pass::finalized && frames == 0)
        return;
    auto const begin = finalizedCursorFrame_;
    auto const end = begin + frames;
    auto const onPad = config_.onsetPadFrames;
    auto const offPad = config_.offsetPadFrames;
    // The pads are added to the minimum, so minFramesOn applies to the unpadded run. With
    // minFramesOn 3 and pads of 1, a run over frames 10 to 12 spans [9, 14) and just reaches the
    // minimum of 5.
    auto const minLength = config_.minFramesOn + onPad + offPad;
    // A held segment ending before this frame can no longer be joined. With end 100, minFramesOff
    // 4 and pads of 1 it is 94: a segment ending at 93 takes runs starting up to 97, but the next
    // run starts at 99 or later.
    auto const horizon = end - config_.minFramesOff - (onPad + offPad);
    auto const type = config_.activityType;
    for (std::int64_t s = 0; s < slots; ++s) {
        auto& stored = scratches_[static_cast<std::size_t>(s)];
        SegmentScratch copy = stored;
        // The tentative pass works on a copy, so that look-ahead frames, which the next chunk
        // replaces, leave no trace in the stored state.
        auto& state = pass == Pass::finalized ? stored : copy;
        for (std::int64_t f = 0; f < frames; ++f) {
            auto const t = begin + f;
            auto const p = predictions[static_cast<std::size_t>(f * slots + s)];
            if (!state.speaking) {
                // A NaN fails this comparison and opens no run; inside a run it fails the offset
                // test too and closes it.
                if (!(p > config_.onsetThreshold))
                    continue;
                auto const runStart = t - onPad;
                state.unmergedStartFrame = runStart;
                state.unmergedActivitySum = evaluate(type, p);
                state.unmergedActiveFrameCount = 1;
                state.speaking = true;
                // A run starting within minFramesOff of the held segment's end joins it, keeping
                // startFrame and the activity sums. With an end of 20 and minFramesOff 4, a padded
                // start at 24 joins; at 25 the held segment is emitted and a new one begins.
                if (state.hasSegment && runStart <= state.endFrame + config_.minFramesOff) {
                    state.hasSegment = false;
                } else {
                    if (state.hasSegment) {
                        emit(state, s, state.endFrame, pass, update);
                        state.activitySum = 0;
                        state.activeFrameCount = 0;
                        state.hasSegment = false;
                    }
                    state.startFrame = runStart;
                }
            } else if (p >= config_.offsetThreshold) {
                state.unmergedActivitySum += evaluate(type, p);
                state.unmergedActiveFrameCount += 1;
            } else {
                auto const runEnd = t + offPad;
                state.speaking = false;
                // Only here do the run's own sums enter the segment, so a run that is too short
                // adds neither activity nor length.
                if (runEnd >= state.unmergedStartFrame + minLength) {
                    state.activitySum += state.unmergedActivitySum;
                    state.activeFrameCount += state.unmergedActiveFrameCount;
                    state.endFrame = runEnd;
                    state.hasSegment = true;
                } else {
                    // The short run is dropped; if it had joined a held segment, startFrame and
                    // endFrame still span that one, and it is held again.
                    state.hasSegment = state.startFrame + minLength <= state.endFrame;
                }
            }
        }
        if (pass == Pass::finalized) {
            if (state.hasSegment && state.endFrame < horizon) {
                emit(state, s, state.endFrame, pass, update);
                state.activitySum = 0;
                state.activeFrameCount = 0;
                state.hasSegment = false;
            }
            continue;
        }
        if (state.hasSegment)
            emit(state, s, state.endFrame, pass, update);
        if (state.speaking) {
            auto const close = end + offPad;
            if (state.startFrame + minLength <= close) {
                auto shown = state;
                auto shownEnd = state.endFrame;
                // An open run is shown as if it closed at `close`. With a minimum of 5 and `close`
                // at 31, a run from 26 is shown up to 31; one from 27 that joined [10, 24) is too
                // short, so [10, 24) is shown alone.
                if (state.unmergedStartFrame + minLength <= close) {
                    shown.activitySum += state.unmergedActivitySum;
                    shown.activeFrameCount += state.unmergedActiveFrameCount;
                    shownEnd = close;
                }
                emit(shown, s, shownEnd, pass, update);
            }
        }
    }
}

void DiarizerTimeline::emit(
    SegmentScratch const& state, std::int64_t speaker, std::int64_t end, Pass pass, DiarizerTimelineUpdate& update)
{
    // The mean is taken over the frames counted as active, not over the padded span or joined
    // gaps.
    auto const activity
        = state.activeFrameCount >= 1 ? state.activitySum / static_cast<float>(state.activeFrameCount) : 0.0F;
    auto const finalized = pass == Pass::finalized;
    DiarizerSegment segment(speaker, state.startFrame, end, finalized, config_.frameDurationSeconds, activity);
    // A slot without a speaker gets one with its first stored segment. The copy appended there has
    // the same id as the one in the update.
    if (config_.storeSegments) {
        auto& owner = speakers_[speaker];
        if (!owner)
            owner = std::make_shared<DiarizerSpeaker>(lumora::UUID::random(), speaker);
        owner->append(segment);
    }
    (finalized ? update.finalizedSegments : update.tentativeSegments).push_back(std::move(segment));
}

// Drops the oldest rows: a limit of 2 frames with 4 slots keeps the last 8 values. Cutting at the
// front keeps the list ending at the cursor, which probability() relies on.
void DiarizerTimeline::trimStoredPredictions()
{
    if (!config_.maxStoredFrames)
        return;
    auto const keep = static_cast<std::size_t>(*config_.maxStoredFrames * config_.numSpeakers);
    if (finalizedPredictions_.size() > keep)
        finalizedPredictions_.erase(
            finalizedPredictions_.begin(), finalizedPredictions_.end() - static_cast<std::ptrdiff_t>(keep));
}

// Lists must hold whole rows: with 4 slots, 8 values pass and 10 throw; an empty list passes.
void DiarizerTimeline::validatePredictionCounts(std::size_t finalizedCount, std::size_t tentativeCount) const
{
    auto const slots = static_cast<std::size_t>(config_.numSpeakers);
    if (finalizedCount % slots != 0)
        throw DiarizerTimelineError::misalignedFinalizedPredictions(
            static_cast<std::int64_t>(finalizedCount), config_.numSpeakers);
    if (tentativeCount % slots != 0)
        throw DiarizerTimelineError::misalignedTentativePredictions(
            static_cast<std::int64_t>(tentativeCount), config_.numSpeakers);
}

void DiarizerTimeline::checkSnapshot(Snapshot const& snapshot) const
{
    if (static_cast<std::int64_t>(snapshot.scratches.size()) != config_.numSpeakers)
        throw std::invalid_argument("snapshot has " + std::to_string(snapshot.scratches.size())
            + " slots, the timeline " + std::to_string(config_.numSpeakers));
}

} // namespace velquor
