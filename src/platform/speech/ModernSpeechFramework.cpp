/*
 * Two blocking queues link a dictation client with an analyzer: audio buffers go one way,
 * transcription results come back the other. Each queue changes its state under its own mutex,
 * notifies after releasing it, and still hands out what is queued once it has been closed. The
 * platform framework below them accepts English but has no assets to install, so its analyzer
 * fails on start and its installation request fails on download.
 */
#include "platform/speech/ModernSpeechFramework.hpp"

#include "platform/speech/SpeechError.hpp"
#include "platform/speech/SpeechFramework.hpp"
#include "runtime/Errors.hpp"

#include <algorithm>
#include <cctype>

namespace lumora::speech {

void AnalyzerInputStream::yield(Buffer buffer)
{
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        // The history shares ownership of each buffer, so audio stays in memory after the reader
        // has taken it, for as long as the stream lives.
        received_.push_back(buffer);
        queue_.push_back(std::move(buffer));
    }
    changed_.notify_all();
}

void AnalyzerInputStream::finish()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

std::optional<AnalyzerInputStream::Buffer> AnalyzerInputStream::next(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return !queue_.empty() || finished_; });
    // The queue decides, not the stop token: a buffer already waiting is still returned after a
    // stop or finish().
    if (queue_.empty()) {
        return std::nullopt;
    }
    auto buffer = std::move(queue_.front());
    queue_.pop_front();
    return buffer;
}

bool AnalyzerInputStream::isFinished() const
{
    std::lock_guard lock(mutex_);
    return finished_;
}

std::vector<AnalyzerInputStream::Buffer> AnalyzerInputStream::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

DictationTranscriber::DictationTranscriber(std::string localeIdentifier, DictationTranscriberPreset preset)
    : localeIdentifier_(std::move(localeIdentifier))
    , preset_(preset)
{
}

std::optional<TranscriptionResult> DictationTranscriber::nextResult(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return !results_.empty() || ended_; });
    // Queued results come before the ending, so those published ahead of an error are read before
    // it is thrown.
    if (!results_.empty()) {
        auto result = std::move(results_.front());
        results_.pop_front();
        return result;
    }
    // No result and no end means that only the stop request can have ended the wait.
    if (!ended_) {
        throw CancelledError();
    }
    // The error is kept, so each later call throws it again.
    if (error_) {
        std::rethrow_exception(error_);
    }
    return std::nullopt;
}

void DictationTranscriber::publish(TranscriptionResult result)
{
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            return;
        }
        results_.push_back(std::move(result));
    }
    changed_.notify_all();
}

void DictationTranscriber::endResults(std::exception_ptr error)
{
    {
        std::lock_guard lock(mutex_);
        // The first end wins: a later call can neither replace its error nor add one to a normal
        // end.
        if (ended_) {
            return;
        }
        ended_ = true;
        error_ = std::move(error);
    }
    changed_.notify_all();
}

bool DictationTranscriber::resultsEnded() const
{
    std::lock_guard lock(mutex_);
    return ended_;
}

namespace {

// The one model this platform has is US English.
constexpr char const* englishLocale = "en-US";

class UndownloadableAssets final : public AssetInstallationRequest {
public:
    explicit UndownloadableAssets(std::string localeIdentifier)
        : localeIdentifier_(std::move(localeIdentifier))
    {
    }
    double fractionCompleted() const override { return 0.0; }
    void downloadAndInstall(std::stop_token) override
    {
        throw SpeechError(SpeechError::Kind::assetsUnavailable, "no download source for " + localeIdentifier_);
    }

private:
    std::string localeIdentifier_;
};

class AnalyzerWithoutAssets final : public SpeechAnalyzer {
public:
    explicit AnalyzerWithoutAssets(std::shared_ptr<DictationTranscriber> module)
        : module_(std::move(module))
    {
    }
    // Throws without ending the module's results, so a reader blocked in nextResult() stays there
    // until the results are ended or its stop token fires.
    void start(std::shared_ptr<AnalyzerInputStream>) override
    {
        throw SpeechError(SpeechError::Kind::assetsUnavailable, "not installed: " + module_->localeIdentifier());
    }
    // Ends without an error, so the reader gets nothing rather than an exception.
    void finalizeAndFinishThroughEndOfInput() override { module_->endResults(); }

private:
    std::shared_ptr<DictationTranscriber> module_;
};

} // namespace

std::optional<std::string> PlatformModernSpeechFramework::supportedLocale(std::string const& equivalentTo)
{
    if (!isEnglish(equivalentTo)) {
        return std::nullopt;
    }
    return englishLocale;
}

AssetStatus PlatformModernSpeechFramework::assetStatus(DictationTranscriber const& module)
{
    // An exact text match: "en-US" is supported, while "en-GB" or "en_US" is not. Modules should
    // therefore be made with the identifier supportedLocale() returned.
    return module.localeIdentifier() == englishLocale ? AssetStatus::supported : AssetStatus::unsupported;
}

std::shared_ptr<AssetInstallationRequest> PlatformModernSpeechFramework::assetInstallationRequest(
    DictationTranscriber const& module)
{
    // An unsupported locale fails here already; for the supported one the failure comes later,
    // from downloadAndInstall().
    if (assetStatus(module) == AssetStatus::unsupported) {
        throw SpeechError(SpeechError::Kind::assetsUnavailable, "unsupported locale " + module.localeIdentifier());
    }
    return std::make_shared<UndownloadableAssets>(module.localeIdentifier());
}

std::optional<audio::AudioFormat> PlatformModernSpeechFramework::bestAvailableAudioFormat(DictationTranscriber const&)
{
    // The same answer for every module; the argument isn't consulted.
    return audio::AudioFormat { 16000, 1, audio::SampleType::int16 };
}

std::shared_ptr<SpeechAnalyzer> PlatformModernSpeechFramework::makeAnalyzer(
    std::shared_ptr<DictationTranscriber> module)
{
    // The analyzer shares the client's module, so ending the results there wakes the client's
    // reader. Missing assets don't show here, only in start().
    return std::make_shared<AnalyzerWithoutAssets>(std::move(module));
}

} // namespace lumora::speech
