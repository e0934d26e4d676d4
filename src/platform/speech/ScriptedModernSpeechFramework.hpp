#pragma once

#include "platform/speech/ModernSpeechFramework.hpp"

#include <chrono>
#include <functional>
#include <map>

namespace lumora::speech {

// The test double of the newer framework. Locales, installed locales, asset status and the analyzer's format are
// configured; an installation waits until the test completes or fails it; each analyzer is recorded, and the test
// reads its input and publishes its transcriber's results itself.
class ScriptedModernSpeechFramework final : public ModernSpeechFramework {
public:
    class Installation final : public AssetInstallationRequest {
    public:
        double fractionCompleted() const override;
        void downloadAndInstall(std::stop_token stop) override;

        void setProgress(double fraction);
        // Ends the wait: installed when `error` is null, else that failure.
        void complete(std::exception_ptr error = nullptr);
        bool isWaiting() const;

    private:
        mutable std::mutex mutex_;
        std::condition_variable_any changed_;
        // guards: fraction_, done_, error_, waiting_
        double fraction_ = 0.0;
        bool done_ = false;
        std::exception_ptr error_;
        bool waiting_ = false;
    };

    class Analyzer final : public SpeechAnalyzer {
    public:
        explicit Analyzer(std::shared_ptr<DictationTranscriber> module, std::exception_ptr startError);
        void start(std::shared_ptr<AnalyzerInputStream> input) override;
        // Ends the transcriber's results, as an analyzer does once it has read the finished input.
        void finalizeAndFinishThroughEndOfInput() override;

        DictationTranscriber& module() const { return *module_; }
        // Null before start.
        std::shared_ptr<AnalyzerInputStream> input() const;
        bool finalizeRequested() const;

    private:
        std::shared_ptr<DictationTranscriber> module_;
        std::exception_ptr startError_;
        mutable std::mutex mutex_;
        // guards: input_, finalized_
        std::shared_ptr<AnalyzerInputStream> input_;
        bool finalized_ = false;
    };

    // `equivalent` is what supportedLocale answers for `asked` (nothing: unsupported).
    void setSupportedLocale(std::string const& asked, std::optional<std::string> equivalent);
    void setInstalledLocales(std::vector<std::string> locales);
    // Status of the assets of a supported locale; `installed` means no installation is requested.
    void setAssetStatus(std::string const& supportedLocale, AssetStatus status);
    void setInstallationRequestError(std::exception_ptr error);
    void setBestAudioFormat(std::optional<audio::AudioFormat> format);
    void setAnalyzerStartError(std::exception_ptr error);

    std::optional<std::string> supportedLocale(std::string const& equivalentTo) override;
    std::vector<std::string> installedLocales() override;
    AssetStatus assetStatus(DictationTranscriber const& module) override;
    std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(DictationTranscriber const& module) override;
    bool reserve(std::string const& localeIdentifier) override;
    std::optional<audio::AudioFormat> bestAvailableAudioFormat(DictationTranscriber const& module) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<DictationTranscriber> module) override;

    int assetStatusQueries() const;
    std::vector<std::string> reservedLocales() const;
    // Wait (in real time, up to `limit`) for the session thread to reach a point; null when it did not.
    std::shared_ptr<Installation> waitForInstallation(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    std::shared_ptr<Analyzer> waitForAnalyzer(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    std::shared_ptr<Analyzer> lastAnalyzer() const;
    std::shared_ptr<Installation> lastInstallation() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // guards: every member below
    std::map<std::string, std::optional<std::string>> supported_;
    std::vector<std::string> installed_;
    std::map<std::string, AssetStatus> status_;
    std::exception_ptr installationRequestError_;
    std::optional<audio::AudioFormat> bestFormat_;
    std::exception_ptr analyzerStartError_;
    int statusQueries_ = 0;
    std::vector<std::string> reserved_;
    std::vector<std::shared_ptr<Installation>> installations_;
    std::vector<std::shared_ptr<Analyzer>> analyzers_;
};

} // namespace lumora::speech
