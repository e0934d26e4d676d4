/*
 * Buffers incoming mono samples in a vector of fixed size and cuts overlapping, time-stamped
 * chunks from it. The converting writes resample first and then meet in writeSamples, which
 * aligns, makes room and appends under an exclusive lock, then passes ready chunks to the bound
 * callback with the lock released. Pulling readers and the callback take chunks through the same
 * path, so a chunk goes to one or the other. The time of a sample is bufferStartTime_ plus its
 * index over the rate, so dropping from the front must move both.
 */
#include "engine/foundation/AudioStream.hpp"

#include "engine/foundation/AudioStreamError.hpp"
#include "platform/audio/AudioPCMBuffer.hpp"
#include "platform/audio/CaptureSampleBuffer.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velquor {

namespace {

// Sample counts are 64-bit; a product beyond this is taken as out of range rather than rounded into overflow.
constexpr double largestSampleCount = 0x1p62;

// seconds x rate, rounded half away from zero; none when it is not finite or too large.
std::optional<std::int64_t> samplesIn(double seconds, double sampleRate)
{
    double const product = seconds * sampleRate;
    if (!std::isfinite(product) || std::abs(product) > largestSampleCount) {
        return std::nullopt;
    }
    return std::llround(product);
}

} // namespace

AudioStream::Geometry AudioStream::makeGeometry(double chunkDuration, std::optional<double> chunkSkip,
    AudioStreamChunkingStrategy chunkingStrategy, double sampleRate, std::optional<double> bufferCapacitySeconds)
{
    double const skip = chunkSkip.value_or(chunkDuration);
    auto const chunkSize = samplesIn(chunkDuration, sampleRate);
    // The rate needs its own test: a negative rate and a negative duration would multiply to a
    // positive sample count.
    if (!std::isfinite(sampleRate) || sampleRate <= 0 || !chunkSize || *chunkSize < 1) {
        throw AudioStreamError(AudioStreamError::Kind::invalidChunkDuration);
    }
    auto const skipSize = samplesIn(skip, sampleRate);
    // A hop no longer than the chunk keeps overlapSize() from going negative; the constructor uses
    // it as the write index and takeChunk as the number of samples to keep.
    if (!skipSize || *skipSize < 1 || *skipSize > *chunkSize) {
        throw AudioStreamError(AudioStreamError::Kind::invalidChunkSkip);
    }
    auto const capacity = samplesIn(bufferCapacitySeconds.value_or(skip + chunkDuration), sampleRate);
    if (!capacity || *capacity < *chunkSize) {
        throw AudioStreamError(AudioStreamError::Kind::bufferTooSmall);
    }
    return { sampleRate, chunkDuration, skip, *chunkSize, *skipSize, *capacity, chunkingStrategy };
}

AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
    AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy, double sampleRate,
    std::optional<double> bufferCapacitySeconds)
    : geometry_(makeGeometry(chunkDuration, chunkSkip, chunkingStrategy, sampleRate, bufferCapacitySeconds))
    , converter_(sampleRate)
    , writeIndex_(0)
    , temporaryChunkSize_(geometry_.chunkSize)
    , bufferStartTime_(streamStartTime)
    , buffer_(static_cast<std::size_t>(geometry_.capacity), 0.0F)
{
    switch (startupStrategy) {
    case AudioStreamStartupStrategy::startSilent:
        // The first chunk is ready after one hop and starts with the overlap's silence.
        writeIndex_ = overlapSize();
        bufferStartTime_ = streamStartTime - chunkOverlap();
        break;
    case AudioStreamStartupStrategy::rampUpChunkSize:
        temporaryChunkSize_ = geometry_.skipSize;
        break;
    case AudioStreamStartupStrategy::waitForFullChunk:
        break;
    }
}

// tasks_ is the last member and so is destroyed first, while the rest of the stream still exists.
AudioStream::~AudioStream() = default;

void AudioStream::write(lumora::audio::AudioPCMBuffer const& buffer, std::optional<double> atTime)
{
    writeSamples(converter_.resampleBuffer(buffer), atTime);
}

void AudioStream::write(lumora::audio::CaptureSampleBuffer const& sampleBuffer, std::optional<double> atTime)
{
    writeSamples(converter_.resampleSampleBuffer(sampleBuffer), atTime);
}

void AudioStream::writeSamples(std::span<float const> samples, std::optional<double> atTime)
{
    if (samples.empty()) {
        return;
    }
    // Checked before anything in the buffer moves, so a refused time leaves the stream as it was.
    if (atTime && !samplesIn(*atTime, geometry_.sampleRate)) {
        throw std::invalid_argument("AudioStream: write time out of range");
    }
    {
        std::unique_lock lock(queue_);
        auto const count = static_cast<std::int64_t>(samples.size());
        if (atTime) {
            align(count, *atTime);
        }
        auto const stored = makeRoom(count, geometry_.capacity, limit());
        std::copy(samples.end() - stored, samples.end(), buffer_.begin() + writeIndex_);
        writeIndex_ += stored;
    }
    deliverReadyChunks();
}

void AudioStream::deliverReadyChunks()
{
    for (;;) {
        // Fetched anew for each chunk, so a bind or unbind made inside the callback takes effect
        // at the next chunk; the shared pointer keeps the running one alive meanwhile.
        std::shared_ptr<Callback const> callback;
        {
            std::shared_lock lock(queue_);
            callback = callback_;
        }
        if (!callback) {
            return;
        }
        auto chunk = readChunkIfAvailable();
        if (!chunk) {
            return;
        }
        (*callback)(std::move(chunk->chunk), chunk->chunkStartTime);
    }
}

// With the most recent strategy only the chunk being formed is worth keeping.
std::int64_t AudioStream::limit() const
{
    return geometry_.chunkingStrategy == AudioStreamChunkingStrategy::useFixedSkip ? geometry_.capacity
                                                                                   : temporaryChunkSize_;
}

void AudioStream::align(std::int64_t count, double time)
{
    double const rate = geometry_.sampleRate;
    // Signed distance from where the samples would end if simply appended to where they should
    // end. At rate 10 with start 0, writeIndex_ 5 and count 4, time 1.2 gives 12 - 9 = 3 samples
    // of silence, and time 0.3 gives 3 - 9 = -6.
    std::int64_t const gap = std::llround(time * rate) - (std::llround(bufferStartTime_ * rate) + writeIndex_ + count);
    if (gap > 0) {
        // Room for the silence is made with the samples that follow already counted in.
        auto const stored = makeRoom(gap, geometry_.capacity - count, limit() - count);
        std::fill_n(buffer_.begin() + writeIndex_, stored, 0.0F);
        writeIndex_ += stored;
    } else if (gap < 0) {
        // Steps back over samples already held; those past the new end are forgotten. In the -6
        // case writeIndex_ becomes -1, so the start moves 0.1 s earlier and the write begins at
        // index 0.
        writeIndex_ += gap;
        if (writeIndex_ < 0) {
            bufferStartTime_ += static_cast<double>(writeIndex_) / rate;
            writeIndex_ = 0;
        }
    }
}

// Prepares for count more samples and returns how many of them, the newest, are to be stored at
// writeIndex_. With 8 held and capacity and limit both 10, a count of 5 drops 3 from the front and
// returns 5; a count of 15 drops 13, which puts writeIndex_ at -5, and so returns 10 with the
// index reset to 0.
std::int64_t AudioStream::makeRoom(std::int64_t count, std::int64_t capacity, std::int64_t limit)
{
    std::int64_t const end = writeIndex_ + count;
    if (end > capacity) {
        dropFront(end - limit);
        if (limit <= 0) {
            // The samples after the silence fill the limit by themselves, so no silence is stored;
            // a negative index makes the next makeRoom skip the oldest of them.
            writeIndex_ = limit;
            return 0;
        }
    } else if (end <= 0) {
        writeIndex_ = end;
        return 0;
    }
    if (writeIndex_ >= 0) {
        return count;
    }
    std::int64_t const discarded = -writeIndex_;
    writeIndex_ = 0;
    return count - discarded;
}

void AudioStream::dropFront(std::int64_t count)
{
    // When count reaches writeIndex_ nothing held survives, and the index may go below zero; the
    // start time moves by the full count either way.
    if (count < writeIndex_) {
        std::copy(buffer_.begin() + count, buffer_.begin() + writeIndex_, buffer_.begin());
    }
    writeIndex_ -= count;
    bufferStartTime_ += static_cast<double>(count) / geometry_.sampleRate;
}

std::optional<AudioStream::Chunk> AudioStream::takeChunk()
{
    if (writeIndex_ < temporaryChunkSize_) {
        return std::nullopt;
    }
    bool const fixedSkip = geometry_.chunkingStrategy == AudioStreamChunkingStrategy::useFixedSkip;
    std::int64_t const first = fixedSkip ? 0 : writeIndex_ - temporaryChunkSize_;
    Chunk chunk { { buffer_.begin() + first, buffer_.begin() + first + temporaryChunkSize_ },
        bufferStartTime_ + static_cast<double>(first) / geometry_.sampleRate };
    // While ramping up nothing is dropped, so a 10-sample chunk with a hop of 4 is preceded by
    // chunks of 4 and 8. At full size, fixed skip drops one hop, while most recent keeps just the
    // overlap: with 13 held it takes samples 3 to 12 and leaves 6.
    if (temporaryChunkSize_ == geometry_.chunkSize) {
        dropFront(fixedSkip ? geometry_.skipSize : writeIndex_ - overlapSize());
    } else {
        temporaryChunkSize_ = std::min(geometry_.chunkSize, temporaryChunkSize_ + geometry_.skipSize);
    }
    return chunk;
}

std::optional<AudioStream::Chunk> AudioStream::readChunkIfAvailable()
{
    std::unique_lock lock(queue_);
    return takeChunk();
}

bool AudioStream::hasNewChunk() const
{
    std::shared_lock lock(queue_);
    // Only a snapshot: another reader may take the chunk before the caller does.
    return writeIndex_ >= temporaryChunkSize_;
}

void AudioStream::bind(Callback callback)
{
    auto shared = std::make_shared<Callback const>(std::move(callback));
    std::unique_lock lock(queue_);
    callback_ = std::move(shared);
}

void AudioStream::bind(lumora::Executor& executor, AsyncCallback callback)
{
    auto shared = std::make_shared<AsyncCallback const>(std::move(callback));
    bind(Callback([this, &executor, shared](std::vector<float> chunk, double chunkStartTime) {
        spawnChunk(executor, shared, { std::move(chunk), chunkStartTime });
    }));
}

namespace {

// Holds the callback for as long as its task runs: a coroutine lambda's captures live in the callback object.
lumora::Task<void> runChunk(
    std::shared_ptr<AudioStream::AsyncCallback const> callback, std::vector<float> chunk, double chunkStartTime)
{
    auto task = (*callback)(std::move(chunk), chunkStartTime);
    co_await std::move(task);
}

} // namespace

void AudioStream::spawnChunk(
    lumora::Executor& executor, std::shared_ptr<AsyncCallback const> const& callback, Chunk chunk)
{
    auto handle = lumora::spawn(executor, runChunk(callback, std::move(chunk.chunk), chunk.chunkStartTime));
    std::lock_guard lock(tasksMutex_);
    // Finished handles are pruned at each spawn, so tasks_ does not grow with every chunk
    // delivered.
    std::erase_if(tasks_, [](lumora::TaskHandle const& task) { return task.isDone(); });
    tasks_.push_back(std::move(handle));
}

void AudioStream::unbind()
{
    std::unique_lock lock(queue_);
    // A delivery that has already fetched the callback still completes its call.
    callback_.reset();
}

} // namespace velquor
