/*
 * Answers a speech session from values a test stores beforehand, and lets the test's thread step
 * in while the session's thread runs. The setters and the overrides that read their values meet
 * under the framework's mutex_, so an answer has to be set before the session asks for it.
 * Installation requests and analyzers are appended to lists as they are handed out, and changed_
 * then wakes a test blocked in one of the waitFor methods, which receives the very object the
 * session holds. Each of those objects has its own mutex, so a blocked download does not hold up
 * calls to the framework.
 */
#include "platform/speech/ScriptedModernSpeechFramework.hpp"

#include "runtime/Errors.hpp"

namespace lumora::speech {

double ScriptedModernSpeechFramework::Installation::fractionCompleted() const
{
    std::lock_guard lock(mutex_);
    return fraction_;
}

void ScriptedModernSpeechFramework::Installation::downloadAndInstall(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    waiting_ = true;
    // The wait releases mutex_, so progress and completion can come in from another thread. If
    // complete() ran first, done_ is already true and this returns at once.
    changed_.wait(lock, stop, [this] { return done_; });
    waiting_ = false;
    // Tests done_ rather than the token: when completion and a stop request coincide, the
    // completion wins.
    if (!done_) {
        throw CancelledError();
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void ScriptedModernSpeechFramework::Installation::setProgress(double fraction)
{
    std::lock_guard lock(mutex_);
    fraction_ = fraction;
}

void ScriptedModernSpeechFramework::Installation::complete(std::exception_ptr error)
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        error_ = std::move(error);
        // A failure keeps the last progress: setProgress(0.4) followed by complete(error) still
        // reads 0.4, while a success reads 1.0.
        if (!error_) {
            fraction_ = 1.0;
        }
    }
    changed_.notify_all();
}

// After complete() this can stay true for a moment, until the woken thread has retaken the mutex.
bool ScriptedModernSpeechFramework::Installation::isWaiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

ScriptedModernSpeechFramework::Analyzer::Analyzer(
    std::shared_ptr<DictationTranscriber> module, std::exception_ptr startError)
    : module_(std::move(module))
    , startError_(std::move(startError))
{
}

void ScriptedModernSpeechFramework::Analyzer::start(std::shared_ptr<AnalyzerInputStream> input)
{
    // Thrown before the input is stored, so input() stays null after a failed start.
    if (startError_) {
        std::rethrow_exception(startError_);
    }
    std::lock_guard lock(mutex_);
    input_ = std::move(input);
}

void ScriptedModernSpeechFramework::Analyzer::finalizeAndFinishThroughEndOfInput()
{
    {
        std::lock_guard lock(mutex_);
        finalized_ = true;
    }
    // Called with the mutex released, since it is not recursive and code reacting to the end of
    // results may call input() or finalizeRequested(). The flag is set first, so such code already
    // sees it as true.
    module_->endResults();
}

std::shared_ptr<AnalyzerInputStream> ScriptedModernSpeechFramework::Analyzer::input() const
{
    std::lock_guard lock(mutex_);
    return input_;
}

bool ScriptedModernSpeechFramework::Analyzer::finalizeRequested() const
{
    std::lock_guard lock(mutex_);
    return finalized_;
}

void ScriptedModernSpeechFramework::setSupportedLocale(std::string const& asked, std::optional<std::string> equivalent)
{
    std::lock_guard lock(mutex_);
    supported_[asked] = std::move(equivalent);
}

void ScriptedModernSpeechFramework::setInstalledLocales(std::vector<std::string> locales)
{
    std::lock_guard lock(mutex_);
    installed_ = std::move(locales);
}

void ScriptedModernSpeechFramework::setAssetStatus(std::string const& supportedLocale, AssetStatus status)
{
    std::lock_guard lock(mutex_);
    // The key must equal the module's localeIdentifier() exactly. Completing an installation does
    // not change this entry; only another call here does.
    status_[supportedLocale] = status;
}

void ScriptedModernSpeechFramework::setInstallationRequestError(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    installationRequestError_ = std::move(error);
}

void ScriptedModernSpeechFramework::setBestAudioFormat(std::optional<audio::AudioFormat> format)
{
    std::lock_guard lock(mutex_);
    bestFormat_ = format;
}

void ScriptedModernSpeechFramework::setAnalyzerStartError(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    // Copied into an analyzer when it is made, so analyzers that already exist are unaffected.
    analyzerStartError_ = std::move(error);
}

std::optional<std::string> ScriptedModernSpeechFramework::supportedLocale(std::string const& equivalentTo)
{
    std::lock_guard lock(mutex_);
    auto it = supported_.find(equivalentTo);
    // An unknown locale and one stored with an empty optional give the same answer.
    return it == supported_.end() ? std::nullopt : it->second;
}

std::vector<std::string> ScriptedModernSpeechFramework::installedLocales()
{
    std::lock_guard lock(mutex_);
    return installed_;
}

AssetStatus ScriptedModernSpeechFramework::assetStatus(DictationTranscriber const& module)
{
    std::lock_guard lock(mutex_);
    ++statusQueries_;
    auto it = status_.find(module.localeIdentifier());
    return it == status_.end() ? AssetStatus::unsupported : it->second;
}

std::shared_ptr<AssetInstallationRequest> ScriptedModernSpeechFramework::assetInstallationRequest(
    DictationTranscriber const& module)
{
    std::lock_guard lock(mutex_);
    // Takes precedence even over an installed status, and persists until a null error is set.
    if (installationRequestError_) {
        std::rethrow_exception(installationRequestError_);
    }
    // A locale without an entry still gets an installation here, although assetStatus() reports it
    // as unsupported.
    if (auto it = status_.find(module.localeIdentifier());
        it != status_.end() && it->second == AssetStatus::installed) {
        return nullptr;
    }
    auto installation = std::make_shared<Installation>();
    installations_.push_back(installation);
    changed_.notify_all();
    return installation;
}

bool ScriptedModernSpeechFramework::reserve(std::string const& localeIdentifier)
{
    std::lock_guard lock(mutex_);
    reserved_.push_back(localeIdentifier);
    return true;
}

std::optional<audio::AudioFormat> ScriptedModernSpeechFramework::bestAvailableAudioFormat(DictationTranscriber const&)
{
    std::lock_guard lock(mutex_);
    return bestFormat_;
}

std::shared_ptr<SpeechAnalyzer> ScriptedModernSpeechFramework::makeAnalyzer(
    std::shared_ptr<DictationTranscriber> module)
{
    std::lock_guard lock(mutex_);
    auto analyzer = std::make_shared<Analyzer>(std::move(module), analyzerStartError_);
    analyzers_.push_back(analyzer);
    changed_.notify_all();
    return analyzer;
}

int ScriptedModernSpeechFramework::assetStatusQueries() const
{
    std::lock_guard lock(mutex_);
    return statusQueries_;
}

std::vector<std::string> ScriptedModernSpeechFramework::reservedLocales() const
{
    std::lock_guard lock(mutex_);
    return reserved_;
}

std::shared_ptr<ScriptedModernSpeechFramework::Installation> ScriptedModernSpeechFramework::waitForInstallation(
    std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    // The result is ignored because the list, checked under the same lock, decides. An
    // installation recorded earlier satisfies the wait immediately, so this does not wait for a
    // further one.
    changed_.wait_for(lock, limit, [this] { return !installations_.empty(); });
    return installations_.empty() ? nullptr : installations_.back();
}

std::shared_ptr<ScriptedModernSpeechFramework::Analyzer> ScriptedModernSpeechFramework::waitForAnalyzer(
    std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return !analyzers_.empty(); });
    return analyzers_.empty() ? nullptr : analyzers_.back();
}

std::shared_ptr<ScriptedModernSpeechFramework::Analyzer> ScriptedModernSpeechFramework::lastAnalyzer() const
{
    std::lock_guard lock(mutex_);
    return analyzers_.empty() ? nullptr : analyzers_.back();
}

std::shared_ptr<ScriptedModernSpeechFramework::Installation> ScriptedModernSpeechFramework::lastInstallation() const
{
    std::lock_guard lock(mutex_);
    return installations_.empty() ? nullptr : installations_.back();
}

} // namespace lumora::speech
