#pragma once

#include "audio/MeetingAudioFileWriter.hpp"
#include "meetings/MeetingStereoInterleaver.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace lumora {

// The one entry point of a meeting's capture callbacks: 16 kHz mono 16-bit chunks of the microphone and of the
// system audio, written as they come in mono, or as left (microphone) and right (system audio) frames in stereo.
// append() runs on the two capture threads. Chunks queue in arrival order; whichever thread holds the sink's lock
// takes every queued chunk, forms the frames and writes them before it lets go, so frames reach the file in the
// order they were formed, and a thread that finds the lock taken leaves its chunk to the holder instead of waiting
// for its write. finish() and discard() come once the sources have stopped.
class MeetingAudioSink {
public:
    // Told once, on the capture thread that wrote the last frames, when the file can take no more (the 32-bit size
    // limit).
    using LimitReached = std::function<void()>;

    // With `writer` the transcription writer is dropped. A channel count below 1 counts as 1.
    MeetingAudioSink(std::shared_ptr<MeetingAudioFileWriter> writer, int channelCount,
        std::shared_ptr<MeetingAudioFileWriter> transcriptionWriter, LimitReached onLimitReached = nullptr);

    // Dropped without a target writer. In stereo only complete frames are written; one side's surplus waits.
    void append(std::span<std::uint8_t const> chunk, bool fromMicrophone);
    // Writes the tail (the side that ran ahead, the other filled with silence). The retained file's final size, or
    // nothing without a retained-audio writer: a transcription writer stays open for its owner to finish.
    std::optional<std::uint64_t> finish();
    // Discards both writers; the files whose deletion failed, the retained one first.
    std::vector<std::filesystem::path> discard();

    int channelCount() const { return channelCount_; }
    std::shared_ptr<MeetingAudioFileWriter> const& writer() const { return writer_; }
    std::shared_ptr<MeetingAudioFileWriter> const& transcriptionWriter() const { return transcriptionWriter_; }

private:
    MeetingAudioFileWriter* targetLocked() const;
    // Under the lock: takes every queued chunk and writes what it gives; whether that filled the file for the
    // first time.
    bool writeQueuedLocked();

    // Bytes waiting for the holder, per side (in mono every chunk goes to the first, in arrival order).
    struct Queued {
        PCMBytes microphone;
        PCMBytes system;
        bool empty() const { return microphone.empty() && system.empty(); }
    };
    std::mutex queueMutex_; // guards: queued_ (held only to add or take bytes)
    Queued queued_;

    std::mutex mutex_; // guards: interleaver_, drained_, taken_, limitReported_, and every call on the writers
    Queued taken_; // swapped with queued_, so that both keep their storage
    std::shared_ptr<MeetingAudioFileWriter> const writer_;
    std::shared_ptr<MeetingAudioFileWriter> const transcriptionWriter_;
    int const channelCount_;
    MeetingStereoInterleaver interleaver_;
    PCMBytes drained_; // the frames of the append in hand
    LimitReached onLimitReached_;
    bool limitReported_ = false;
};

} // namespace lumora
