#pragma once

#include "engine/diarization/lseend/LSEENDInput.hpp"
#include "engine/diarization/lseend/LSEENDMetadata.hpp"
#include "engine/diarization/lseend/LSEENDState.hpp"
#include "engine/diarization/lseend/StreamingChunkQueue.hpp"
#include "engine/foundation/AudioConverter.hpp"
#include "engine/foundation/AudioMelSpectrogram.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace velquor {

// The LS-EEND front end: samples at any rate become base-10 log-mel frames less their running per-bin mean, cut
// into one model input per chunk with its context, its window of the decoder mask and its warm-up rows. Every
// member takes the provider's lock; one caller at a time must finish predicting with the input it was handed before
// asking for more.
class LSEENDFeatureProvider {
public:
    struct Snapshot {
        LSEENDState state;
        StreamingChunkQueue melQueue;
        StreamingChunkQueue audioQueue;
        std::vector<float> cmnMean;
        std::int64_t cmnCount = 0;
        std::int64_t decoderMaskEnd = 0;
    };

    // Throws LSEENDError::initializationFailed for unsound sizes, or the allocators' errors.
    explicit LSEENDFeatureProvider(
        LSEENDMetadata const& metadata, std::optional<Snapshot> restoringFrom = std::nullopt);

    // Samples at `sampleRate` (the model's rate when absent); converted first when the rates differ. Returns the count
    // appended, at the model's rate. Throws the converter's errors, nothing appended.
    std::int64_t enqueueAudio(std::span<float const> samples, std::optional<double> sampleRate = std::nullopt,
        bool eagerPreprocessing = false);
    // The file's samples at the model's rate; their count. Throws the converter's errors and
    // LSEENDError::invalidAudioData for a sample that is not finite, nothing appended.
    std::int64_t enqueueAudioFile(std::filesystem::path const& file);
    // Silence after the last real sample: the right context, the model's delay, the last windows' halves and one
    // chunk more, so that audio ending on a chunk boundary still brings out its delayed frames.
    void drainRightContextWithSilence(bool flush);
    // The one input, filled with the next chunk; none when no chunk is complete. Throws
    // LSEENDError::invalidInputSize for blocks not matching the input's tensors.
    LSEENDInput* emitNextChunk();
    Snapshot takeSnapshot() const;
    void rollback(Snapshot snapshot, bool keepingState);
    void reset();
    // Drops the queued audio and features, the silence of a drain among them, keeping the running mean and the
    // model state: the next sample starts the next output frame.
    void dropQueuedAudio();

    std::int64_t readyChunks() const;
    LSEENDInput& input() { return *input_; }
    // Read-only views for tests and diagnostics.
    std::int64_t audioUnreadFloats() const;
    std::int64_t melUnreadFloats() const;
    std::int64_t cmnCount() const;
    std::int64_t conversions() const;
    std::int64_t flushSampleCount() const { return flushSampleCount_; }

private:
    void preprocessPendingAudio();

    LSEENDMetadata metadata_;
    AudioMelSpectrogram melSpectrogram_;
    AudioConverter converter_;
    std::unique_ptr<LSEENDInput> input_;
    StreamingChunkQueue melQueue_;
    StreamingChunkQueue audioQueue_;
    std::vector<float> cmnMean_;
    std::int64_t cmnCount_ = 0;
    std::int64_t decoderMaskEnd_ = 0;
    mutable std::mutex lock_;
    std::vector<float> decoderMask_;
    std::int64_t flushSampleCount_;
    std::int64_t conversions_ = 0;

    static constexpr float log10Scale = 0.4342945f;
};

} // namespace velquor
