/*
 * Holds one speaker's name, slot and two segment lists behind a single mutex, so that a timeline
 * can append and clear segments while callers read them from other threads. Reads hand out copies;
 * setters take their argument by value and move it in. New segments go to the tentative or the
 * finalized list, and finalize() shifts the tentative ones over, while takeSnapshot() and
 * rollback() save and restore the state without the identifier. The mutex is not recursive, so a
 * method that holds it calls only helpers that do not lock.
 */
#include "engine/diarization/timeline/DiarizerSpeaker.hpp"

namespace velquor {
namespace {

// Adds segment by segment, so frames covered by two overlapping segments count twice.
float segmentDurationOf(std::vector<DiarizerSegment> const& segments)
{
    float total = 0;
    for (auto const& segment : segments)
        total += segment.duration();
    return total;
}

std::int64_t segmentFramesOf(std::vector<DiarizerSegment> const& segments)
{
    std::int64_t total = 0;
    for (auto const& segment : segments)
        total += segment.length();
    return total;
}

// The last entry is the one appended last, which need not be the latest in time, as nothing here
// sorts the lists.
std::optional<DiarizerSegment> popLastOf(std::vector<DiarizerSegment>& segments)
{
    if (segments.empty())
        return std::nullopt;
    auto last = std::move(segments.back());
    segments.pop_back();
    return last;
}

} // namespace

DiarizerSpeaker::DiarizerSpeaker(lumora::UUID id, std::int64_t index, std::optional<std::string> name)
    : id_(id)
    , name_(std::move(name))
    , index_(index)
{
}

DiarizerSpeaker::DiarizerSpeaker(Snapshot snapshot)
    : id_(lumora::UUID::random())
    , name_(std::move(snapshot.name))
    , index_(snapshot.index)
    , finalized_(std::move(snapshot.finalizedSegments))
    , tentative_(std::move(snapshot.tentativeSegments))
{
}

std::optional<std::string> DiarizerSpeaker::name() const
{
    std::scoped_lock guard(lock_);
    return name_;
}

void DiarizerSpeaker::setName(std::optional<std::string> name)
{
    std::scoped_lock guard(lock_);
    name_ = std::move(name);
}

std::int64_t DiarizerSpeaker::index() const
{
    std::scoped_lock guard(lock_);
    return index_;
}

void DiarizerSpeaker::setIndex(std::int64_t index)
{
    std::scoped_lock guard(lock_);
    index_ = index;
}

std::vector<DiarizerSegment> DiarizerSpeaker::finalizedSegments() const
{
    std::scoped_lock guard(lock_);
    return finalized_;
}

void DiarizerSpeaker::setFinalizedSegments(std::vector<DiarizerSegment> segments)
{
    std::scoped_lock guard(lock_);
    finalized_ = std::move(segments);
}

std::vector<DiarizerSegment> DiarizerSpeaker::tentativeSegments() const
{
    std::scoped_lock guard(lock_);
    return tentative_;
}

void DiarizerSpeaker::setTentativeSegments(std::vector<DiarizerSegment> segments)
{
    std::scoped_lock guard(lock_);
    tentative_ = std::move(segments);
}

std::string DiarizerSpeaker::description() const
{
    std::scoped_lock guard(lock_);
    return name_ ? *name_ : "Speaker " + std::to_string(index_);
}

bool DiarizerSpeaker::hasSegments() const
{
    std::scoped_lock guard(lock_);
    return !finalized_.empty() || !tentative_.empty();
}

std::size_t DiarizerSpeaker::segmentCount() const
{
    std::scoped_lock guard(lock_);
    return finalized_.size() + tentative_.size();
}

std::size_t DiarizerSpeaker::finalizedSegmentCount() const
{
    std::scoped_lock guard(lock_);
    return finalized_.size();
}

std::size_t DiarizerSpeaker::tentativeSegmentCount() const
{
    std::scoped_lock guard(lock_);
    return tentative_.size();
}

std::optional<DiarizerSegment> DiarizerSpeaker::lastSegment() const
{
    std::scoped_lock guard(lock_);
    if (!tentative_.empty())
        return tentative_.back();
    if (!finalized_.empty())
        return finalized_.back();
    return std::nullopt;
}

// One lock covers both sums; with a lock for each, a finalize() in between could make segments
// count twice or not at all.
float DiarizerSpeaker::speechDuration() const
{
    std::scoped_lock guard(lock_);
    return segmentDurationOf(finalized_) + segmentDurationOf(tentative_);
}

float DiarizerSpeaker::finalizedSpeechDuration() const
{
    std::scoped_lock guard(lock_);
    return segmentDurationOf(finalized_);
}

float DiarizerSpeaker::tentativeSpeechDuration() const
{
    std::scoped_lock guard(lock_);
    return segmentDurationOf(tentative_);
}

std::int64_t DiarizerSpeaker::numSpeechFrames() const
{
    std::scoped_lock guard(lock_);
    return segmentFramesOf(finalized_) + segmentFramesOf(tentative_);
}

std::int64_t DiarizerSpeaker::numFinalizedSpeechFrames() const
{
    std::scoped_lock guard(lock_);
    return segmentFramesOf(finalized_);
}

std::int64_t DiarizerSpeaker::numTentativeSpeechFrames() const
{
    std::scoped_lock guard(lock_);
    return segmentFramesOf(tentative_);
}

// Must not lock here: setName() takes the mutex itself.
void DiarizerSpeaker::rename(std::optional<std::string> name) { setName(std::move(name)); }

void DiarizerSpeaker::reassign(std::int64_t toSlot) { setIndex(toSlot); }

void DiarizerSpeaker::finalize()
{
    std::scoped_lock guard(lock_);
    // Appending keeps the existing order, finalized segments first, and clear() leaves the
    // tentative list's capacity for the next ones.
    finalized_.insert(finalized_.end(), tentative_.begin(), tentative_.end());
    tentative_.clear();
}

// Drops the segments but keeps name, index and identifier, so the speaker can go on in a restarted
// stream.
void DiarizerSpeaker::reset()
{
    std::scoped_lock guard(lock_);
    finalized_.clear();
    tentative_.clear();
}

// Index and both lists come from the snapshot in either case; only the name can be held back, so
// that a rename made after the snapshot survives.
void DiarizerSpeaker::rollback(Snapshot snapshot, bool keepingName)
{
    std::scoped_lock guard(lock_);
    if (!keepingName)
        name_ = std::move(snapshot.name);
    index_ = snapshot.index;
    finalized_ = std::move(snapshot.finalizedSegments);
    tentative_ = std::move(snapshot.tentativeSegments);
}

// All four fields are copied under one lock and so belong to the same moment.
DiarizerSpeaker::Snapshot DiarizerSpeaker::takeSnapshot() const
{
    std::scoped_lock guard(lock_);
    return { name_, index_, finalized_, tentative_ };
}

void DiarizerSpeaker::clearTentative(bool keepingCapacity)
{
    std::scoped_lock guard(lock_);
    tentative_.clear();
    // clear() keeps the allocated memory, which suits a list that is soon refilled;
    // shrink_to_fit() asks for its release, without a guarantee.
    if (!keepingCapacity)
        tentative_.shrink_to_fit();
}

void DiarizerSpeaker::appendTentative(DiarizerSegment segment)
{
    std::scoped_lock guard(lock_);
    tentative_.push_back(std::move(segment));
}

void DiarizerSpeaker::appendFinalized(DiarizerSegment segment)
{
    std::scoped_lock guard(lock_);
    finalized_.push_back(std::move(segment));
}

void DiarizerSpeaker::append(DiarizerSegment segment)
{
    std::scoped_lock guard(lock_);
    (segment.isFinalized ? finalized_ : tentative_).push_back(std::move(segment));
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastTentative()
{
    std::scoped_lock guard(lock_);
    return popLastOf(tentative_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastFinalized()
{
    std::scoped_lock guard(lock_);
    return popLastOf(finalized_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLast(bool fromFinalized)
{
    std::scoped_lock guard(lock_);
    return popLastOf(fromFinalized ? finalized_ : tentative_);
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLast()
{
    std::scoped_lock guard(lock_);
    return popLastLocked();
}

std::optional<DiarizerSegment> DiarizerSpeaker::popLastIf(std::function<bool(DiarizerSegment const&)> const& predicate)
{
    std::scoped_lock guard(lock_);
    // Picks the list popLastLocked() will pop from, so the segment tested is the one removed. The
    // lock is held across both steps, and another thread cannot change the last entry in between.
    auto const& list = tentative_.empty() ? finalized_ : tentative_;
    if (list.empty() || !predicate(list.back()))
        return std::nullopt;
    return popLastLocked();
}

// Expects the caller to hold lock_, since locking a std::mutex twice from one thread is undefined
// behaviour.
std::optional<DiarizerSegment> DiarizerSpeaker::popLastLocked()
{
    return tentative_.empty() ? popLastOf(finalized_) : popLastOf(tentative_);
}

} // namespace velquor
