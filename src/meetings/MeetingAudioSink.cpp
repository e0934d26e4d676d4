#include "meetings/MeetingAudioSink.hpp"

namespace lumora {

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

bool MeetingAudioSink::writeLocked(MeetingAudioFileWriter& target, std::span<std::uint8_t const> bytes)
{
    target.append(bytes);
    if (target.isFull() && !limitReported_) {
        limitReported_ = true;
        return true;
    }
    return false;
}

void MeetingAudioSink::append(std::span<std::uint8_t const> chunk, bool fromMicrophone)
{
    bool filled = false;
    {
        std::lock_guard lock(mutex_);
        auto* target = targetLocked();
        if (!target) {
            return;
        }
        if (channelCount_ == 1) {
            filled = writeLocked(*target, chunk);
        } else {
            interleaver_.enqueue(chunk, fromMicrophone);
            // Written before the lock goes: another thread's frames, drained later, must land after these.
            interleaver_.drainPairs(drained_);
            filled = writeLocked(*target, drained_);
        }
    }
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
    if (channelCount_ > 1) {
        target->append(interleaver_.drainPadded());
    }
    if (target != writer_.get()) {
        return std::nullopt;
    }
    auto const finished = writer_->finish();
    return finished.wasAlreadyFinished ? std::nullopt : std::optional(finished.totalSize);
}

std::vector<std::filesystem::path> MeetingAudioSink::discard()
{
    std::lock_guard lock(mutex_);
    interleaver_ = {};
    std::vector<std::filesystem::path> failed;
    for (auto const& writer : { writer_, transcriptionWriter_ }) {
        if (!writer) {
            continue;
        }
        if (auto path = writer->discard()) {
            failed.push_back(std::move(*path));
        }
    }
    return failed;
}

} // namespace lumora
