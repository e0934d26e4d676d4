#pragma once

#include "platform/audio/AudioPCMBuffer.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace lumora::speech {

enum class AuthorizationStatus { notDetermined, denied, restricted, authorized };
enum class TaskHint { unspecified = 0, dictation = 1, search = 2, confirmation = 3 };

// One recognition result: the best transcription so far as formatted text.
struct RecognitionResult {
    std::string formattedString;
    bool isFinal = false;
};

// A stream of audio buffers for one recognition. Its settings are written before the task starts (main actor);
// append and endAudio may run from any thread.
class AudioBufferRecognitionRequest {
public:
    bool requiresOnDeviceRecognition = false;
    bool shouldReportPartialResults = true;
    bool addsPunctuation = false;
    TaskHint taskHint = TaskHint::unspecified;
    std::vector<std::string> contextualStrings;

    void append(std::shared_ptr<audio::AudioPCMBuffer const> buffer);
    void endAudio();

    // Consumer side: waits for the next buffer; answers the buffers one at a time in order, or null once the audio
    // ended and all were taken (or `stop` was requested).
    std::shared_ptr<audio::AudioPCMBuffer const> nextBuffer(std::stop_token stop);
    bool audioEnded() const;
    std::size_t appendedBufferCount() const;
    // Duration of all the audio appended so far, taken or not.
    double appendedAudioSeconds() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable_any arrived_;
    // guards: pending_, ended_, appended_, appendedSeconds_
    std::deque<std::shared_ptr<audio::AudioPCMBuffer const>> pending_;
    bool ended_ = false;
    std::size_t appended_ = 0;
    double appendedSeconds_ = 0.0;
};

// A running recognition. cancel() ends it; afterwards the result handler is not called again.
class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    virtual void cancel() = 0;
};

// Called on the framework's own thread with a result, an error, or both absent.
using ResultHandler = std::function<void(std::optional<RecognitionResult> const& result, std::exception_ptr error)>;

// A recogniser of one locale.
class LocaleSpeechRecognizer {
public:
    virtual ~LocaleSpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler)
        = 0;
};

// The system speech framework: recognisers per locale and the user's authorisation.
class SpeechFramework {
public:
    virtual ~SpeechFramework() = default;
    // Null when the framework has no recogniser for the locale.
    virtual std::shared_ptr<LocaleSpeechRecognizer> makeRecognizer(std::string const& localeIdentifier) = 0;
    virtual AuthorizationStatus authorizationStatus() const = 0;
    // Loads, off the caller's thread, what the first recognition would otherwise wait for; returns at once.
    virtual void prewarm() { }
};

// Whether a locale identifier ("en-US", "en_GB", "EN") names English: the only language our recognisers have.
bool isEnglish(std::string const& localeIdentifier);

} // namespace lumora::speech
