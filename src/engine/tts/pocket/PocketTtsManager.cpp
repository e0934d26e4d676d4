/*
 * Puts an initialisation gate and a default voice in front of one model store. Synthesis and
 * session calls pass the gate, settle the voice, then hand the synthesizer a pointer to the store
 * along with the language and executor; cloning goes to the store without the gate. The mutex
 * covers just the flag and the default voice, and is not held across any co_await. Since the tasks
 * use the manager's members, the manager must outlive the tasks it returns.
 */
#include "engine/tts/pocket/PocketTtsManager.hpp"

#include "engine/tts/pocket/PocketTTSError.hpp"
#include "engine/tts/pocket/PocketTtsVoiceCloner.hpp"
#include "platform/files/Files.hpp"

#include <utility>

namespace velquor {

// Members initialise in declaration order, store_ before language_, so the store is given the
// parameter and not the member. The executor is kept by reference and must outlive the manager.
PocketTtsManager::PocketTtsManager(std::string defaultVoice, PocketTtsLanguage language,
    std::optional<std::filesystem::path> directory, PocketTtsPrecision precision, PocketTtsModelPlacement placement,
    lumora::Executor& executor, lumora::Clock const& clock)
    : executor_(executor)
    , store_(language, std::move(directory), precision, placement, executor, clock)
    , language_(language)
    , defaultVoice_(std::move(defaultVoice))
{
}

bool PocketTtsManager::isAvailable() const
{
    std::lock_guard const lock(mutex_);
    return isInitialized_;
}

lumora::Task<void> PocketTtsManager::initialize()
{
    // Awaited before the lock is taken: the mutex is not held across the suspension, and a load
    // that throws never reaches the flag.
    co_await store_.loadIfNeeded();
    {
        std::lock_guard const lock(mutex_);
        isInitialized_ = true;
    }
    logger_.notice("PocketTtsManager initialized");
}

void PocketTtsManager::requireInitialized() const
{
    std::lock_guard const lock(mutex_);
    if (!isInitialized_) {
        throw PocketTTSError::modelNotFound("PocketTTS model not initialized");
    }
}

std::string PocketTtsManager::resolvedVoice(std::optional<std::string> const& voice) const
{
    // Must come before the lock below: requireInitialized() takes the same non-recursive mutex and
    // has let it go on return. Checking first also refuses a call that names its own voice.
    requireInitialized();
    if (voice) {
        return *voice;
    }
    std::lock_guard const lock(mutex_);
    // Returned as a copy, so a later setDefaultVoice() does not touch a call already under way.
    return defaultVoice_;
}

lumora::Task<PocketTtsManager::Bytes> PocketTtsManager::synthesize(
    std::string text, std::optional<std::string> voice, float temperature, bool deEss, int maxTokensPerChunk)
{
    // The gate is passed inside synthesizeDetailed(), through resolvedVoice(); this overload keeps
    // the audio and drops the rest of the result.
    auto result = co_await synthesizeDetailed(std::move(text), std::move(voice), temperature, deEss, maxTokensPerChunk);
    co_return std::move(result.audio);
}

lumora::Task<PocketTtsManager::Bytes> PocketTtsManager::synthesize(
    std::string text, PocketTtsVoiceData voiceData, float temperature, bool deEss, int maxTokensPerChunk)
{
    // Ready voice data skips resolvedVoice(), so the gate has to be checked here.
    requireInitialized();
    auto result = co_await PocketTtsSynthesizer::synthesize(&store_, std::move(text), std::move(voiceData), temperature,
        std::nullopt, deEss, maxTokensPerChunk, language_, executor_);
    co_return std::move(result.audio);
}

lumora::Task<PocketTtsManager::SynthesisResult> PocketTtsManager::synthesizeDetailed(
    std::string text, std::optional<std::string> voice, float temperature, bool deEss, int maxTokensPerChunk)
{
    auto const speaker = resolvedVoice(voice);
    co_return co_await PocketTtsSynthesizer::synthesize(
        &store_, std::move(text), speaker, temperature, std::nullopt, deEss, maxTokensPerChunk, language_, executor_);
}

lumora::Task<PocketTtsManager::FrameStream> PocketTtsManager::synthesizeStreaming(
    std::string text, std::optional<std::string> voice, float temperature, int maxTokensPerChunk)
{
    auto const speaker = resolvedVoice(voice);
    co_return co_await PocketTtsSynthesizer::synthesizeStreaming(
        &store_, std::move(text), speaker, temperature, std::nullopt, maxTokensPerChunk, language_, executor_);
}

lumora::Task<PocketTtsManager::FrameStream> PocketTtsManager::synthesizeStreaming(
    std::string text, PocketTtsVoiceData voiceData, float temperature, int maxTokensPerChunk)
{
    requireInitialized();
    co_return co_await PocketTtsSynthesizer::synthesizeStreaming(&store_, std::move(text), std::move(voiceData),
        temperature, std::nullopt, maxTokensPerChunk, language_, executor_);
}

lumora::Task<std::shared_ptr<PocketTtsSession>> PocketTtsManager::makeSession(
    std::optional<std::string> voice, float temperature, std::optional<std::uint64_t> seed)
{
    auto const speaker = resolvedVoice(voice);
    // Turns the name into voice data first, so both overloads open their session from the same
    // kind of input.
    auto voiceData = co_await store_.voiceData(speaker);
    co_return co_await PocketTtsSynthesizer::makeSession(
        &store_, std::move(voiceData), temperature, seed, language_, executor_);
}

lumora::Task<std::shared_ptr<PocketTtsSession>> PocketTtsManager::makeSession(
    PocketTtsVoiceData voiceData, float temperature, std::optional<std::uint64_t> seed)
{
    requireInitialized();
    co_return co_await PocketTtsSynthesizer::makeSession(
        &store_, std::move(voiceData), temperature, seed, language_, executor_);
}

lumora::Task<void> PocketTtsManager::synthesizeToFile(std::string text, std::filesystem::path outputFile,
    std::optional<std::string> voice, float temperature, bool deEss, int maxTokensPerChunk)
{
    // The whole audio is in memory before the file is touched, so a failed synthesis never reaches
    // the write.
    auto const audio = co_await synthesize(std::move(text), std::move(voice), temperature, deEss, maxTokensPerChunk);
    lumora::files::atomicWrite(outputFile, audio, lumora::files::FileProtection::none);
    // Logs the file name without its folders.
    logger_.notice("Saved synthesized audio to: " + outputFile.filename().string());
}

void PocketTtsManager::setDefaultVoice(std::string voice)
{
    std::lock_guard const lock(mutex_);
    defaultVoice_ = std::move(voice);
}

std::string PocketTtsManager::defaultVoice() const
{
    std::lock_guard const lock(mutex_);
    return defaultVoice_;
}

void PocketTtsManager::cleanup()
{
    std::lock_guard const lock(mutex_);
    // Calls that have passed the gate do not read the flag again, which is why they run on.
    isInitialized_ = false;
}

bool PocketTtsManager::isVoiceCloningAvailable() const { return store_.isMimiEncoderAvailable(); }

lumora::Task<PocketTtsVoiceData> PocketTtsManager::cloneVoice(std::filesystem::path audioFile)
{
    // The cloning call below is not awaited and needs the encoder, so the load has to finish
    // first.
    co_await store_.loadMimiEncoderIfNeeded();
    co_return store_.cloneVoice(audioFile);
}

lumora::Task<PocketTtsVoiceData> PocketTtsManager::cloneVoice(std::vector<float> samples)
{
    co_await store_.loadMimiEncoderIfNeeded();
    co_return store_.cloneVoice(samples);
}

lumora::Task<PocketTtsVoiceData> PocketTtsManager::cloneVoiceToFile(
    std::filesystem::path audioFile, std::filesystem::path voiceFile)
{
    auto voice = co_await cloneVoice(std::move(audioFile));
    PocketTtsVoiceCloner::saveVoice(voice, voiceFile);
    co_return voice;
}

void PocketTtsManager::saveClonedVoice(PocketTtsVoiceData const& voice, std::filesystem::path const& file) const
{
    PocketTtsVoiceCloner::saveVoice(voice, file);
}

PocketTtsVoiceData PocketTtsManager::loadClonedVoice(std::filesystem::path const& file) const
{
    return PocketTtsVoiceCloner::loadVoice(file);
}

} // namespace velquor
