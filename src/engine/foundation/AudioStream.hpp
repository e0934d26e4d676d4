#pragma once

#include "engine/foundation/AudioConverter.hpp"
#include "runtime/Spawn.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ranges>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lumora {
class Executor;
} // namespace lumora

namespace velquor {

// What a stream does when audio comes faster than chunks are taken: hand out every hop, or jump to the newest audio.
enum class AudioStreamChunkingStrategy { useFixedSkip, useMostRecent };
// What the first chunks look like: led by silence, growing by one hop up to a full chunk, or only full chunks.
enum class AudioStreamStartupStrategy { startSilent, rampUpChunkSize, waitForFullChunk };

// Cuts mono float samples that arrive in pieces of any size into fixed-length, possibly overlapping chunks, each with
// the stream time of its first sample. Timed writes fill gaps with silence and overwrite overlaps, so that every
// sample keeps its exact stream time; samples that do not fit the buffer are dropped, oldest first.
//
// Any thread may call any operation. A bound synchronous callback runs on the writing thread outside the stream's
// lock, so it may read chunks, bind or unbind; the chunks it receives are its own copies.
class AudioStream {
public:
    using Callback = std::function<void(std::vector<float> chunk, double chunkStartTime)>;
    using AsyncCallback = std::function<lumora::Task<void>(std::vector<float> chunk, double chunkStartTime)>;

    struct Chunk {
        std::vector<float> chunk;
        double chunkStartTime; // seconds of stream time
    };

    // The name of the reader-writer lock that guards the stream's state.
    static constexpr std::string_view queueLabel = "Velquor.AudioStream.queue";

    // Durations, hop and capacity in seconds, rounded to whole samples. Without a hop, chunks follow one another;
    // without a capacity, the buffer holds one hop and one chunk. Throws AudioStreamError: invalidChunkDuration for a
    // chunk below one sample (or a rate that is not finite and positive), invalidChunkSkip for a hop below one sample
    // or longer than the chunk, bufferTooSmall for a capacity below one chunk; values that are not finite or whose
    // sample counts do not fit 64 bits count as out of range.
    AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
        AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy, double sampleRate,
        std::optional<double> bufferCapacitySeconds = std::nullopt);
    // Cancels the tasks of an asynchronous callback that are still running.
    ~AudioStream();

    AudioStream(AudioStream const&) = delete;
    AudioStream& operator=(AudioStream const&) = delete;

    double sampleRate() const { return geometry_.sampleRate; }
    double chunkDuration() const { return geometry_.chunkDuration; }
    double chunkSkip() const { return geometry_.chunkSkip; }
    std::int64_t chunkSize() const { return geometry_.chunkSize; }
    std::int64_t skipSize() const { return geometry_.skipSize; }
    AudioStreamChunkingStrategy chunkingStrategy() const { return geometry_.chunkingStrategy; }
    double chunkOverlap() const { return geometry_.chunkDuration - geometry_.chunkSkip; } // seconds
    std::int64_t overlapSize() const { return geometry_.chunkSize - geometry_.skipSize; } // samples

    // Samples already at the stream's rate; contiguous ones are appended without a copy. With `atTime`, the samples
    // are placed so that they end at that stream time (seconds; std::invalid_argument when not finite). Then, while a
    // callback is bound and a chunk is ready, the chunk goes to the callback; its error ends the write, and the chunks
    // not yet taken stay. An empty write does nothing.
    template <std::ranges::input_range Samples>
    requires std::same_as < std::ranges::range_value_t<Samples>,
    float > void write(Samples&& samples, std::optional<double> atTime = std::nullopt)
    {
        if constexpr (std::ranges::contiguous_range<Samples> && std::ranges::sized_range<Samples>) {
            writeSamples(std::span<float const>(std::ranges::data(samples), std::ranges::size(samples)), atTime);
        } else {
            std::vector<float> const copy(std::ranges::begin(samples), std::ranges::end(samples));
            writeSamples(copy, atTime);
        }
    }
    // Converted to mono at the stream's rate first; a conversion error (AudioConverterError) changes nothing.
    void write(lumora::audio::AudioPCMBuffer const& buffer, std::optional<double> atTime = std::nullopt);
    void write(lumora::audio::CaptureSampleBuffer const& sampleBuffer, std::optional<double> atTime = std::nullopt);

    // Replaces the callback. Chunks already ready wait for the next non-empty write.
    void bind(Callback callback);
    // The same, with every chunk first copied into the caller's collection type: bind<std::deque<float>>(...).
    template <typename Collection>
    void bind(std::function<void(Collection, double)> callback)
    {
        bind(Callback([callback = std::move(callback)](std::vector<float> chunk, double chunkStartTime) {
            callback(Collection(chunk.begin(), chunk.end()), chunkStartTime);
        }));
    }
    // Every chunk starts a task of its own on `executor`, which must outlive the stream's tasks; the writer does not
    // wait, so chunks may be processed at once and finish in any order. The tasks' errors are not reported.
    void bind(lumora::Executor& executor, AsyncCallback callback);
    template <typename Collection>
    void bind(lumora::Executor& executor, std::function<lumora::Task<void>(Collection, double)> callback)
    {
        bind(executor, AsyncCallback([callback = std::move(callback)](std::vector<float> chunk, double chunkStartTime) {
            return callback(Collection(chunk.begin(), chunk.end()), chunkStartTime);
        }));
    }
    void unbind();

    bool hasNewChunk() const;
    std::optional<Chunk> readChunkIfAvailable();
    // Takes a ready chunk and returns `body(chunk as Collection, chunkStartTime)`; none, without calling `body`, when
    // no chunk is ready. The chunk is consumed even when `body` throws.
    template <typename Collection = std::vector<float>, typename Body>
    auto withChunkIfAvailable(Body&& body) -> std::optional<std::invoke_result_t<Body&, Collection, double>>
    {
        auto taken = readChunkIfAvailable();
        if (!taken) {
            return std::nullopt;
        }
        if constexpr (std::is_same_v<Collection, std::vector<float>>) {
            return body(std::move(taken->chunk), taken->chunkStartTime);
        } else {
            return body(Collection(taken->chunk.begin(), taken->chunk.end()), taken->chunkStartTime);
        }
    }

private:
    struct Geometry {
        double sampleRate;
        double chunkDuration;
        double chunkSkip;
        std::int64_t chunkSize;
        std::int64_t skipSize;
        std::int64_t capacity;
        AudioStreamChunkingStrategy chunkingStrategy;
    };
    static Geometry makeGeometry(double chunkDuration, std::optional<double> chunkSkip,
        AudioStreamChunkingStrategy chunkingStrategy, double sampleRate, std::optional<double> bufferCapacitySeconds);

    void writeSamples(std::span<float const> samples, std::optional<double> atTime);
    void deliverReadyChunks();
    std::int64_t limit() const;
    void align(std::int64_t count, double time);
    std::int64_t makeRoom(std::int64_t count, std::int64_t capacity, std::int64_t limit);
    void dropFront(std::int64_t count);
    std::optional<Chunk> takeChunk();
    void spawnChunk(lumora::Executor& executor, std::shared_ptr<AsyncCallback const> const& callback, Chunk chunk);

    Geometry const geometry_;
    AudioConverter const converter_;

    // A reader-writer lock: shared turns read, exclusive turns change the state.
    mutable std::shared_mutex queue_; // guards: writeIndex_, callback_, temporaryChunkSize_, bufferStartTime_, buffer_
    // Samples at the front of buffer_; negative while that many incoming samples are still to be discarded.
    std::int64_t writeIndex_;
    std::shared_ptr<Callback const> callback_;
    std::int64_t temporaryChunkSize_; // below chunkSize only while ramping up
    double bufferStartTime_; // seconds of stream time of buffer_[0]
    std::vector<float> buffer_;

    std::mutex tasksMutex_; // guards: tasks_
    std::vector<lumora::TaskHandle> tasks_;
};

} // namespace velquor
