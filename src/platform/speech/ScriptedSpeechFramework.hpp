#pragma once

#include "platform/speech/SpeechFramework.hpp"

#include <map>

namespace lumora::speech {

// The test double of the speech framework: locales are configured, each started task is recorded, and the test
// delivers results and errors itself (on its own thread, standing in for the framework's queue).
class ScriptedSpeechFramework final : public SpeechFramework {
public:
    struct LocaleSupport {
        bool isAvailable = true;
        bool supportsOnDevice = true;
    };

    class Task final : public RecognitionTask {
    public:
        Task(std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler);
        void cancel() override;

        // Calls the result handler unless the task was cancelled (a cancelled task may still be forced to).
        void deliver(std::string const& text, bool isFinal);
        void fail(std::exception_ptr error);
        void deliverEvenIfCancelled(std::string const& text, bool isFinal);

        bool isCancelled() const;
        AudioBufferRecognitionRequest& request() const { return *request_; }

    private:
        std::shared_ptr<AudioBufferRecognitionRequest> request_;
        ResultHandler handler_;
        mutable std::mutex mutex_;
        bool cancelled_ = false; // guarded by mutex_
    };

    void setLocale(std::string const& localeIdentifier, LocaleSupport support);
    void setAuthorizationStatus(AuthorizationStatus status);

    std::shared_ptr<LocaleSpeechRecognizer> makeRecognizer(std::string const& localeIdentifier) override;
    AuthorizationStatus authorizationStatus() const override;

    int recognizersMade() const;
    std::vector<std::shared_ptr<Task>> tasks() const;
    std::shared_ptr<Task> lastTask() const;

private:
    friend class ScriptedLocaleRecognizer;
    void record(std::shared_ptr<Task> task);

    mutable std::mutex mutex_;
    // guards: locales_, status_, made_, tasks_
    std::map<std::string, LocaleSupport> locales_;
    AuthorizationStatus status_ = AuthorizationStatus::authorized;
    int made_ = 0;
    std::vector<std::shared_ptr<Task>> tasks_;
};

} // namespace lumora::speech
