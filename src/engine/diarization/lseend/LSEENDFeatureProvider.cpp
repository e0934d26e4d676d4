/*
 * Turns queued samples into model inputs in two stages. Samples wait in the audio queue until
 * whole chunks can become mel frames; these are normalised and wait in the mel queue until
 * emitNextChunk copies a block into the single reused input. The queues, running mean, mask
 * position and model state together are the stream's position, so a snapshot or a reset covers
 * them all. A stream ends with drainRightContextWithSilence, after which emitNextChunk is called
 * until it returns null.
 */
#include "engine/diarization/lseend/LSEENDFeatureProvider.hpp"

#include "engine/diarization/lseend/LSEENDError.hpp"

#include <algorithm>
#include <cmath>

namespace velquor {

namespace {

// Returns its argument so that validation runs in the initializer of metadata_, the first member,
// before the others take their sizes from the same metadata.
LSEENDMetadata const& validatedLSEENDMetadata(LSEENDMetadata const& metadata)
{
    metadata.validate();
    return metadata;
}

// The sizes add up to (n - 1) * hopLength + nFFT() samples, where n is chunkSize * subsampling:
// exactly the span of n overlapping windows.
StreamingChunkQueue audioQueueFor(LSEENDMetadata const& m)
{
    auto const half = m.nFFT() / 2;
    return StreamingChunkQueue(m.hopLength * m.chunkSize * m.subsampling, half, half - m.hopLength, 1);
}

// The frame sizes add up to melFrames(), which the feature tensor requires: chunkSize 10,
// subsampling 10 and contextSize 7 give 100 + 7 - 2 = 105.
StreamingChunkQueue melQueueFor(LSEENDMetadata const& m)
{
    return StreamingChunkQueue(m.chunkSize * m.subsampling, m.contextSize, m.contextSize - m.subsampling + 1, m.nMels);
}

} // namespace

// A snapshot replaces the fresh queues, mean and mask position, so it must come from a provider
// with the same metadata. For the flush count, hopLength 160, convDelay 9, subsampling 10,
// contextSize 7 and an FFT of 512 give 160 * (90 + 7) + 256 = 15776 samples.
LSEENDFeatureProvider::LSEENDFeatureProvider(LSEENDMetadata const& metadata, std::optional<Snapshot> restoringFrom)
    : metadata_(validatedLSEENDMetadata(metadata))
    , melSpectrogram_(static_cast<int>(metadata.sampleRate), static_cast<int>(metadata.nMels),
          static_cast<int>(metadata.nFFT()), static_cast<int>(metadata.hopLength), static_cast<int>(metadata.winLength),
          0.0f, 1, 1e-10f, AudioMelSpectrogram::LogFloorMode::clamped, true)
    , converter_(static_cast<double>(metadata.sampleRate))
    , melQueue_(restoringFrom ? restoringFrom->melQueue : melQueueFor(metadata))
    , audioQueue_(restoringFrom ? restoringFrom->audioQueue : audioQueueFor(metadata))
    , cmnMean_(restoringFrom ? restoringFrom->cmnMean : std::vector<float>(static_cast<std::size_t>(metadata.nMels)))
    , cmnCount_(restoringFrom ? restoringFrom->cmnCount : 0)
    , decoderMaskEnd_(restoringFrom ? restoringFrom->decoderMaskEnd : 0)
    , flushSampleCount_(
          metadata.hopLength * (metadata.convDelay * metadata.subsampling + metadata.contextSize) + metadata.nFFT() / 2)
{
    // The mask is convDelay zeros followed by chunkSize ones; emitNextChunk slides a window of
    // chunkSize along it.
    decoderMask_.assign(static_cast<std::size_t>(metadata.convDelay), 0.0f);
    decoderMask_.resize(static_cast<std::size_t>(metadata.convDelay + metadata.chunkSize), 1.0f);
    std::optional<LSEENDState> state;
    if (restoringFrom)
        state = std::move(restoringFrom->state);
    input_ = std::make_unique<LSEENDInput>(metadata, std::move(state));
}

// The caller must hold lock_, which is not recursive. Audio short of a whole chunk stays queued.
void LSEENDFeatureProvider::preprocessPendingAudio()
{
    auto const block = audioQueue_.popAllChunks();
    if (!block)
        return;
    auto result = melSpectrogram_.computeFlatTransposed(*block, 0.0f, AudioMelSpectrogram::PaddingMode::prePadded);
    auto const bins = static_cast<std::size_t>(metadata_.nMels);
    auto const frames = static_cast<std::size_t>(result.melLength);
    auto& mel = result.mel;
    mel.resize(frames * bins);
    for (auto& value : mel)
        value *= log10Scale;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        // The mean takes in the current frame before it is subtracted, so the first frame becomes
        // zero. A bin reading 2 and then 4 has means 2 and 3, and comes out as 0 and 1. Frames
        // must therefore pass here once, in stream order.
        ++cmnCount_;
        float const weight = 1.0f / static_cast<float>(cmnCount_);
        float* x = mel.data() + frame * bins;
        for (std::size_t m = 0; m < bins; ++m) {
            cmnMean_[m] += weight * (x[m] - cmnMean_[m]);
            x[m] -= cmnMean_[m];
        }
    }
    melQueue_.append(mel);
}

std::int64_t LSEENDFeatureProvider::enqueueAudio(
    std::span<float const> samples, std::optional<double> sampleRate, bool eagerPreprocessing)
{
    std::lock_guard const guard(lock_);
    auto const target = static_cast<double>(metadata_.sampleRate);
    auto count = static_cast<std::int64_t>(samples.size());
    // A NaN rate equals nothing, so it goes to the converter instead of being taken for the
    // model's rate.
    if (sampleRate && !samples.empty() && (!(*sampleRate == target) || std::isnan(*sampleRate))) {
        // Conversion comes before the append, so a throw leaves the queue as it was.
        auto const converted = converter_.resample(samples, *sampleRate);
        ++conversions_;
        audioQueue_.append(converted);
        count = static_cast<std::int64_t>(converted.size());
    } else {
        audioQueue_.append(samples);
    }
    if (eagerPreprocessing)
        preprocessPendingAudio();
    return count;
}

std::int64_t LSEENDFeatureProvider::enqueueAudioFile(std::filesystem::path const& file)
{
    auto const samples = converter_.resampleAudioFile(file);
    // The whole file is checked before any of it is queued.
    if (std::any_of(samples.begin(), samples.end(), [](float sample) { return !std::isfinite(sample); }))
        throw LSEENDError::invalidAudioData();
    std::lock_guard const guard(lock_);
    audioQueue_.append(samples);
    preprocessPendingAudio();
    return static_cast<std::int64_t>(samples.size());
}

void LSEENDFeatureProvider::drainRightContextWithSilence(bool flush)
{
    std::lock_guard const guard(lock_);
    auto const chunk = audioQueue_.chunkFloats();
    audioQueue_.appendZeros(flushSampleCount_ + chunk);
    // The trailing context is never consumed as a chunk, so it is left out when measuring how far
    // the last chunk is from full.
    auto const pending = std::max<std::int64_t>(0, audioQueue_.unreadFloats() - audioQueue_.contextFloats());
    auto const remainder = pending % chunk;
    // With a chunk of 16000 and 40000 pending, the remainder is 8000 and 8000 zeros are added. The
    // outer modulo adds none when the remainder is 0.
    audioQueue_.appendZeros((chunk - remainder) % chunk);
    if (flush)
        preprocessPendingAudio();
}

LSEENDInput* LSEENDFeatureProvider::emitNextChunk()
{
    std::lock_guard const guard(lock_);
    preprocessPendingAudio();
    auto const block = melQueue_.popNextChunk();
    if (!block)
        return nullptr;
    auto const chunk = metadata_.chunkSize;
    auto const maskCount = static_cast<std::int64_t>(decoderMask_.size());
    // The window stops at the end of the mask. With convDelay 9 and chunkSize 5 the mask has 14
    // entries and successive windows are 0-5, 5-10 and 9-14; from then on the last one, all ones,
    // repeats.
    auto const end = std::min(maskCount, decoderMaskEnd_ + chunk);
    auto const start = end - chunk;
    decoderMaskEnd_ = end;
    copyBlockInto(
        std::span<float const>(decoderMask_).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(chunk)),
        *input_->decoderMask());
    copyBlockInto(*block, *input_->melFeatures());
    // The zeros in this window are the warm-up rows: 5, then 4, then 0 in the same example.
    input_->setWarmupFrames(std::min(chunk, maskCount - end));
    return input_.get();
}

// The state goes through copy() because a prediction writes into the live tensors.
LSEENDFeatureProvider::Snapshot LSEENDFeatureProvider::takeSnapshot() const
{
    std::lock_guard const guard(lock_);
    return Snapshot { input_->state().copy(), melQueue_, audioQueue_, cmnMean_, cmnCount_, decoderMaskEnd_ };
}

// With keepingState the queues, mean and mask position go back, but the model state stays as later
// predictions left it.
void LSEENDFeatureProvider::rollback(Snapshot snapshot, bool keepingState)
{
    std::lock_guard const guard(lock_);
    if (!keepingState)
        input_->setState(std::move(snapshot.state));
    melQueue_ = std::move(snapshot.melQueue);
    audioQueue_ = std::move(snapshot.audioQueue);
    cmnMean_ = std::move(snapshot.cmnMean);
    cmnCount_ = snapshot.cmnCount;
    decoderMaskEnd_ = snapshot.decoderMaskEnd;
}

// Setting the mask position to zero makes the next chunks report warm-up again.
void LSEENDFeatureProvider::reset()
{
    std::lock_guard const guard(lock_);
    std::fill(cmnMean_.begin(), cmnMean_.end(), 0.0f);
    cmnCount_ = 0;
    decoderMaskEnd_ = 0;
    melQueue_.reset();
    audioQueue_.reset();
    input_->resetState();
}

// The mask position stays too, so no second warm-up follows.
void LSEENDFeatureProvider::dropQueuedAudio()
{
    std::lock_guard const guard(lock_);
    melQueue_.reset();
    audioQueue_.reset();
}

// Counts chunks of mel frames only; audio queued without eager preprocessing does not show until
// it is preprocessed.
std::int64_t LSEENDFeatureProvider::readyChunks() const
{
    std::lock_guard const guard(lock_);
    return melQueue_.readyChunks();
}

std::int64_t LSEENDFeatureProvider::audioUnreadFloats() const
{
    std::lock_guard const guard(lock_);
    return audioQueue_.unreadFloats();
}

std::int64_t LSEENDFeatureProvider::melUnreadFloats() const
{
    std::lock_guard const guard(lock_);
    return melQueue_.unreadFloats();
}

std::int64_t LSEENDFeatureProvider::cmnCount() const
{
    std::lock_guard const guard(lock_);
    return cmnCount_;
}

std::int64_t LSEENDFeatureProvider::conversions() const
{
    std::lock_guard const guard(lock_);
    return conversions_;
}

} // namespace velquor
