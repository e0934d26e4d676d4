#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace lumora::speech {

// Where a module's on-device assets stand.
enum class AssetStatus { unsupported, supported, downloading, installed };

// Reporting and transcription options of a dictation transcriber.
struct DictationTranscriberPreset {
    bool volatileResults = false; // report provisional results before each final one
    bool punctuation = false;

    static DictationTranscriberPreset progressiveShortDictation() { return {}; }
    friend bool operator==(DictationTranscriberPreset const&, DictationTranscriberPreset const&) = default;
};

// One transcriber result: a volatile one is replaced by the next; a final one is fixed.
struct TranscriptionResult {
    std::string text;
    bool isFinal = false;
};

// The analyzer's audio input: unbounded, so a writer never waits. Written from any thread, read by the analyzer.
class AnalyzerInputStream {
public:
    using Buffer = std::shared_ptr<audio::AudioPCMBuffer const>;

    // Dropped after finish().
    void yield(Buffer buffer);
    void finish();

    // Reader side: the next buffer in order; nothing once finished and drained, or when `stop` fires.
    std::optional<Buffer> next(std::stop_token stop);
    bool isFinished() const;
    // Everything yielded so far, for readers that only look (test doubles).
    std::vector<Buffer> received() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // guards: queue_, received_, finished_
    std::deque<Buffer> queue_;
    std::vector<Buffer> received_;
    bool finished_ = false;
};

// A dictation transcription module for one locale. Its analyzer publishes results; the client reads them in order
// until they end, normally or with the analyzer's error.
class DictationTranscriber {
public:
    DictationTranscriber(std::string localeIdentifier, DictationTranscriberPreset preset);

    std::string const& localeIdentifier() const { return localeIdentifier_; }
    DictationTranscriberPreset const& preset() const { return preset_; }

    // Blocks for the next result; nothing when the results ended. Throws the error they ended with, or CancelledError
    // when `stop` fires first.
    std::optional<TranscriptionResult> nextResult(std::stop_token stop);

    // Analyzer side. Results published after the end are dropped.
    void publish(TranscriptionResult result);
    void endResults(std::exception_ptr error = nullptr);
    bool resultsEnded() const;

private:
    std::string const localeIdentifier_;
    DictationTranscriberPreset const preset_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    // guards: results_, ended_, error_
    std::deque<TranscriptionResult> results_;
    bool ended_ = false;
    std::exception_ptr error_;
};

// A download and installation of assets, with its progress.
class AssetInstallationRequest {
public:
    virtual ~AssetInstallationRequest() = default;
    // 0...1.
    virtual double fractionCompleted() const = 0;
    // Blocks until the assets are installed; throws the failure, or CancelledError when `stop` fires first.
    virtual void downloadAndInstall(std::stop_token stop) = 0;
};

// Runs one transcriber over an input stream on the analyzer's own thread.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;
    // Begins reading `input`; throws when analysis cannot begin.
    virtual void start(std::shared_ptr<AnalyzerInputStream> input) = 0;
    // Asks for the input to be analysed up to its end, after which the transcriber's results end. Does not wait.
    virtual void finalizeAndFinishThroughEndOfInput() = 0;
};

// The newer system speech framework: supported and installed locales, assets, analyzers. Every call may run from
// any thread.
class ModernSpeechFramework {
public:
    virtual ~ModernSpeechFramework() = default;

    // The supported dictation locale equivalent to the given one, when there is one.
    virtual std::optional<std::string> supportedLocale(std::string const& equivalentTo) = 0;
    virtual std::vector<std::string> installedLocales() = 0;
    virtual AssetStatus assetStatus(DictationTranscriber const& module) = 0;
    // Null when nothing needs installing; throws when no installation can be requested.
    virtual std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(DictationTranscriber const& module) = 0;
    // Keeps the locale's assets from being reclaimed; throws or answers false when refused.
    virtual bool reserve(std::string const& localeIdentifier) = 0;
    // The audio format the module analyses best; nothing when any format will do.
    virtual std::optional<audio::AudioFormat> bestAvailableAudioFormat(DictationTranscriber const& module) = 0;
    virtual std::shared_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<DictationTranscriber> module) = 0;
};

// The newer framework on this platform: English dictation is supported, but its assets cannot be downloaded here, so
// they never report as installed and an installation fails with SpeechError(assetsUnavailable). Sessions therefore end
// with that failure, and the routing keeps to the older recogniser.
class PlatformModernSpeechFramework final : public ModernSpeechFramework {
public:
    std::optional<std::string> supportedLocale(std::string const& equivalentTo) override;
    std::vector<std::string> installedLocales() override { return {}; }
    AssetStatus assetStatus(DictationTranscriber const& module) override;
    std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(DictationTranscriber const& module) override;
    bool reserve(std::string const&) override { return false; }
    std::optional<audio::AudioFormat> bestAvailableAudioFormat(DictationTranscriber const& module) override;
    std::shared_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<DictationTranscriber> module) override;
};

} // namespace lumora::speech
