/*
 * Turns a whole text into speech frames, or into joined samples with WAV bytes, by running one
 * session per text. The calls that take a voice name look it up in the model store and hand over
 * to the overload that takes voice data. The streaming overload picks the session kind from the
 * store's placement, queues the text, closes the session and wraps it in a FrameStream. The joined
 * form reads such a stream to its end, so both forms share one generation path.
 */
#include "engine/tts/pocket/PocketTtsSynthesis.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/foundation/AudioWAV.hpp"
#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsConstants.hpp"
#include "engine/tts/pocket/PocketTtsModelStore.hpp"
#include "engine/tts/text/AudioPostProcessor.hpp"

#include <chrono>
#include <utility>

#include <fmt/format.h>

namespace velquor::PocketTtsSynthesizer {
namespace {

AppLogger const& synthesisLogger()
{
    static AppLogger const shared("PocketTtsSynthesizer");
    return shared;
}

PocketTtsModelStore& storeOf(PocketTtsModelStore* context)
{
    // Each entry point reaches the store through this check, directly or through the streaming
    // overload, so a null context becomes an error during setup and not a null dereference.
    if (!context) {
        throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    }
    return *context;
}

} // namespace

FrameStream::FrameStream(std::shared_ptr<PocketTtsSession> session)
    : session_(std::move(session))
{
}

FrameStream::~FrameStream()
{
    // Null after a move: the defaulted move constructor empties its source, so destroying a
    // moved-from stream does not cancel the session that its new owner still reads.
    if (session_) {
        session_->requestCancel();
    }
}

FrameStream& FrameStream::operator=(FrameStream&& other) noexcept
{
    // Without this test a self-move would cancel the stream's own live session.
    if (this != &other) {
        if (session_) {
            // Assignment does not run the destructor, so the session being replaced has to be
            // cancelled here.
            session_->requestCancel();
        }
        session_ = std::move(other.session_);
    }
    return *this;
}

lumora::Task<FrameStream> synthesizeStreaming(PocketTtsModelStore* context, std::string text, std::string voice,
    float temperature, std::optional<std::uint64_t> seed, int maxTokensPerChunk, PocketTtsLanguage language,
    lumora::Executor& executor)
{
    auto voiceData = co_await storeOf(context).voiceData(std::move(voice));
    co_return co_await synthesizeStreaming(
        context, std::move(text), std::move(voiceData), temperature, seed, maxTokensPerChunk, language, executor);
}

lumora::Task<FrameStream> synthesizeStreaming(PocketTtsModelStore* context, std::string text,
    PocketTtsVoiceData voiceData, float temperature, std::optional<std::uint64_t> seed, int maxTokensPerChunk,
    PocketTtsLanguage language, lumora::Executor& executor)
{
    auto& store = storeOf(context);
    synthesisLogger().info("PocketTTS streaming synthesis with custom voice: '" + text + "'");
    // One generation loop serves sessions and whole texts: the text is the session's only one, and its frames carry
    // no utterance index except in the state placement, whose session numbers them.
    std::shared_ptr<PocketTtsSession> session;
    if (store.placement() == PocketTtsModelPlacement::aneState) {
        session = co_await makeStateSession(
            &store, std::move(voiceData), temperature, seed, language, maxTokensPerChunk, executor);
    } else {
        session = co_await makeClassicSession(
            store, std::move(voiceData), temperature, seed, language, maxTokensPerChunk, false, executor);
    }
    session->enqueue(std::move(text));
    // Has to follow enqueue(): it marks the queued text as the last one.
    session->finish();
    co_return FrameStream(std::move(session));
}

lumora::Task<SynthesisResult> synthesize(PocketTtsModelStore* context, std::string text, std::string voice,
    float temperature, std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language,
    lumora::Executor& executor)
{
    auto voiceData = co_await storeOf(context).voiceData(std::move(voice));
    co_return co_await synthesize(context, std::move(text), std::move(voiceData), temperature, seed, deEss,
        maxTokensPerChunk, language, executor);
}

lumora::Task<SynthesisResult> synthesize(PocketTtsModelStore* context, std::string text, PocketTtsVoiceData voiceData,
    float temperature, std::optional<std::uint64_t> seed, bool deEss, int maxTokensPerChunk, PocketTtsLanguage language,
    lumora::Executor& executor)
{
    synthesisLogger().info("PocketTTS synthesizing with custom voice: '" + text + "'");
    // Taken before the stream is set up, so the logged time covers session creation as well as
    // generation, but not the post-processing and encoding further down.
    auto const started = std::chrono::steady_clock::now();
    auto stream = co_await synthesizeStreaming(
        context, std::move(text), std::move(voiceData), temperature, seed, maxTokensPerChunk, language, executor);
    SynthesisResult result;
    // An empty optional ends the loop. An error thrown by next() leaves the coroutine, which
    // destroys the partial result and the stream, and the stream's destructor requests the cancel.
    while (auto frame = co_await stream.next()) {
        result.samples.insert(result.samples.end(), frame->samples.begin(), frame->samples.end());
        ++result.frameCount;
    }
    auto const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    synthesisLogger().info(fmt::format("Generated {} frames in {:.2f}s", result.frameCount, elapsed));
    auto constexpr rate = PocketTtsConstants::audioSampleRate;
    if (deEss) {
        // Has to come before the encoding, or the WAV bytes would lack its effect.
        AudioPostProcessor::applyTtsPostProcessing(result.samples, rate, -3.0F, false);
    }
    result.audio = AudioWAV::data(result.samples, rate, true);
    // The cast forces a floating-point division, so the fraction of a second is kept.
    synthesisLogger().info(fmt::format("Audio duration: {:.2f}s", static_cast<double>(result.samples.size()) / rate));
    co_return result;
}

} // namespace velquor::PocketTtsSynthesizer
