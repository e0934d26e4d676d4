#pragma once

#include "engine/tts/pocket/PocketTtsConstantsLoader.hpp"
#include "engine/tts/pocket/PocketTtsGenerationSteps.hpp"
#include "engine/tts/pocket/PocketTtsLanguage.hpp"
#include "engine/tts/pocket/PocketTtsSession.hpp"
#include "runtime/Executor.hpp"
#include "runtime/Task.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

// A whole text to audio frames as they are generated, or to one result with its WAV bytes. Every call reads the model
// store given as `context` during its setup only; its absence is an error.
namespace velquor::PocketTtsSynthesizer {

// The frames of one synthesis, for one reader; the buffer is unbounded, so generation never waits for the reader.
// Dropping the stream, or cancelling the task that awaits next(), stops generation before its next step; the stream
// then ends without an error.
class FrameStream {
public:
    explicit FrameStream(std::shared_ptr<PocketTtsSession> session);
    ~FrameStream();
    FrameStream(FrameStream&&) noexcept = default;
    FrameStream& operator=(FrameStream&& other) noexcept;
    FrameStream(FrameStream const&) = delete;
    FrameStream& operator=(FrameStream const&) = delete;

    // The next frame; none after the last. Throws the error that ended generation, after the frames before it.
    lumora::ChunkStream<AudioFrame>::NextAwaiter next() const { return session_->frames().next(); }
    std::optional<AudioFrame> nextBlocking(std::stop_token stopToken = {}) const
    {
        return session_->frames().nextBlocking(std::move(stopToken));
    }
    // Returns once generation has ended, however it ended.
    lumora::Task<void> finished() const { return session_->finished(); }

private:
    std::shared_ptr<PocketTtsSession> session_;
};

// Setup failures (missing context, voice, models, keys or constants) are thrown here, before any frame; generation
// failures end the stream after the frames made before them. Without a seed, one is drawn from the system.
lumora::Task<FrameStream> synthesizeStreaming(PocketTtsModelStore* context, std::string text, std::string voice,
    float temperature, std::optional<std::uint64_t> seed, int maxTokensPerChunk, PocketTtsLanguage language,
    lumora::Executor& executor);
lumora::Task<FrameStream> synthesizeStreaming(PocketTtsModelStore* context, std::string text,
    PocketTtsVoiceData voiceData, float temperature, std::optional<std::uint64_t> seed, int maxTokensPerChunk,
    PocketTtsLanguage language, lumora::Executor& executor);

// Every frame of the stream joined; with `deEss` the speech post-processing at -3 dB; the WAV peak-normalised. Any
// error ends the call with nothing kept.
lumora::Task<SynthesisResult> synthesize(PocketTtsModelStore* context, std::string text, std::string voice,
    float temperature, std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language,
    lumora::Executor& executor);
lumora::Task<SynthesisResult> synthesize(PocketTtsModelStore* context, std::string text, PocketTtsVoiceData voiceData,
    float temperature, std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language,
    lumora::Executor& executor);

} // namespace velquor::PocketTtsSynthesizer
