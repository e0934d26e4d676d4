/*
 * Carries sound from the capture threads to one file through two locks: queueMutex_ for the short
 * hand-over of bytes, mutex_ for forming frames and writing. Where both are held, mutex_ is taken
 * first; keep that order, or two threads can deadlock. append() only tries mutex_, while finish()
 * and discard() wait for it.
 */
#include "meetings/MeetingAudioSink.hpp"

namespace lumora {

// Members are initialised in the order of their declaration, writer_ before transcriptionWriter_.
// The test reads the member already set, not the parameter that was moved from.
MeetingAudioSink::MeetingAudioSink(std::shared_ptr<MeetingAudioFileWriter> writer, int channelCount,
    std::shared_ptr<MeetingAudioFileWriter> transcriptionWriter, LimitReached onLimitReached)
    : writer_(std::move(writer))
    , transcriptionWriter_(writer_ ? nullptr : std::move(transcriptionWriter))
    , channelCount_(channelCount < 1 ? 1 : channelCount)
    , onLimitReached_(std::move(onLimitReached))
{
}

MeetingAudioFileWriter* MeetingAudioSink::targetLocked() const
{
    return writer_ ? writer_.get() : transcriptionWriter_.get();
}

bool MeetingAudioSink::writeQueuedLocked()
{
    {
        std::lock_guard queue(queueMutex_);
        // taken_ is empty at this point, as the paths below clear it, so the swap also empties the
        // queue.
        std::swap(taken_, queued_);
    }
    auto* target = targetLocked();
    if (taken_.empty() || !target) {
        taken_.microphone.clear();
        taken_.system.clear();
        return false;
    }
    // One write for all the bytes taken at once.
    PCMBytes const* bytes = &taken_.microphone;
    if (channelCount_ > 1) {
        interleaver_.enqueue(taken_.microphone, true);
        interleaver_.enqueue(taken_.system, false);
        interleaver_.drainPairs(drained_);
        bytes = &drained_;
    }
    target->append(*bytes);
    taken_.microphone.clear();
    taken_.system.clear();
    // The flag limits the report to one, though later chunks are still handed to the full writer.
    if (target->isFull() && !limitReported_) {
        limitReported_ = true;
        return true;
    }
    return false;
}

void MeetingAudioSink::append(std::span<std::uint8_t const> chunk, bool fromMicrophone)
{
    if (!writer_ && !transcriptionWriter_) {
        return;
    }
    {
        std::lock_guard queue(queueMutex_);
        // A side's odd byte is dropped with its chunk, so that the next chunk's samples stay aligned.
        auto& side = channelCount_ == 1 || fromMicrophone ? queued_.microphone : queued_.system;
        side.insert(side.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(chunk.size() & ~std::size_t { 1 }));
    }
    bool filled = false;
    while (true) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) {
            break; // the holder takes these bytes: it looks at the queue again once it has let go
        }
        // The call must stay on the left of ||. On the right it would be skipped once `filled` is
        // true, and the loop would spin on a queue nobody empties.
        filled = writeQueuedLocked() || filled;
        lock.unlock();
        std::lock_guard queue(queueMutex_);
        // Looked at after the unlock: a chunk queued during the write had its thread turned away,
        // and would otherwise wait for the next append() or finish().
        if (queued_.empty()) {
            break;
        }
    }
    // Runs with both locks released, so the handler can call finish() or discard() without
    // deadlocking on its own thread.
    if (filled && onLimitReached_) {
        onLimitReached_();
    }
}

std::optional<std::uint64_t> MeetingAudioSink::finish()
{
    std::lock_guard lock(mutex_);
    auto* target = targetLocked();
    if (!target) {
        return std::nullopt;
    }
    (void)writeQueuedLocked(); // a chunk whose thread found the lock taken at the very end
    // Follows the last queued bytes, which may still complete pairs. If the microphone is then one
    // sample ahead, that sample gets a silent right side.
    if (channelCount_ > 1) {
        target->append(interleaver_.drainPadded());
    }
    if (target != writer_.get()) {
        return std::nullopt;
    }
    auto const finished = writer_->finish();
    // A repeated call gives nothing instead of the size again.
    return finished.wasAlreadyFinished ? std::nullopt : std::optional(finished.totalSize);
}

std::vector<std::filesystem::path> MeetingAudioSink::discard()
{
    std::lock_guard lock(mutex_);
    {
        std::lock_guard queue(queueMutex_);
        queued_ = {};
    }
    // Drops the surplus of the side that ran ahead.
    interleaver_ = {};
    std::vector<std::filesystem::path> failed;
    for (auto const& writer : { writer_, transcriptionWriter_ }) {
        if (!writer) {
            continue;
        }
        // A failed deletion is noted and the loop goes on, so the second writer is discarded too.
        if (auto path = writer->discard()) {
            failed.push_back(std::move(*path));
        }
    }
    return failed;
}

} // namespace lumora
