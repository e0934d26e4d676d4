/*
 * Simulates speech recognition under a test's control, without decoding any audio. The test sets
 * locales and authorization, then the code being tested asks for a recognizer and starts a task
 * through it. The task is recorded here and stays silent until the test fetches it and pushes a
 * result or an error into its handler. One mutex covers the framework's settings and records,
 * while each task guards its cancelled flag with its own.
 */
#include "platform/speech/ScriptedSpeechFramework.hpp"

namespace lumora::speech {

class ScriptedLocaleRecognizer final : public LocaleSpeechRecognizer {
public:
    ScriptedLocaleRecognizer(ScriptedSpeechFramework& framework, ScriptedSpeechFramework::LocaleSupport support)
        : framework_(framework)
        , support_(support)
    {
    }

    bool isAvailable() const override { return support_.isAvailable; }
    bool supportsOnDeviceRecognition() const override { return support_.supportsOnDevice; }

    // Returns without calling the handler. The framework becomes a second owner of the task, so a
    // test can still reach it after the caller drops its pointer.
    std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler) override
    {
        auto task = std::make_shared<ScriptedSpeechFramework::Task>(std::move(request), std::move(handler));
        framework_.record(task);
        return task;
    }

private:
    // Held by reference, so the framework must outlive the recognizers it makes.
    ScriptedSpeechFramework& framework_;
    ScriptedSpeechFramework::LocaleSupport support_;
};

ScriptedSpeechFramework::Task::Task(std::shared_ptr<AudioBufferRecognitionRequest> request, ResultHandler handler)
    : request_(std::move(request))
    , handler_(std::move(handler))
{
}

void ScriptedSpeechFramework::Task::cancel()
{
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool ScriptedSpeechFramework::Task::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void ScriptedSpeechFramework::Task::deliver(std::string const& text, bool isFinal)
{
    // isCancelled() has released the mutex before the handler runs, so the handler may call
    // cancel() on this same task without deadlock.
    if (!isCancelled()) {
        handler_(RecognitionResult { text, isFinal }, nullptr);
    }
}

void ScriptedSpeechFramework::Task::fail(std::exception_ptr error)
{
    if (!isCancelled()) {
        handler_(std::nullopt, std::move(error));
    }
}

void ScriptedSpeechFramework::Task::deliverEvenIfCancelled(std::string const& text, bool isFinal)
{
    handler_(RecognitionResult { text, isFinal }, nullptr);
}

void ScriptedSpeechFramework::setLocale(std::string const& localeIdentifier, LocaleSupport support)
{
    std::lock_guard lock(mutex_);
    locales_[localeIdentifier] = support;
}

void ScriptedSpeechFramework::setAuthorizationStatus(AuthorizationStatus status)
{
    std::lock_guard lock(mutex_);
    status_ = status;
}

std::shared_ptr<LocaleSpeechRecognizer> ScriptedSpeechFramework::makeRecognizer(std::string const& localeIdentifier)
{
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so one request for a known locale and one for an unknown locale,
    // answered with null, give 2.
    ++made_;
    auto it = locales_.find(localeIdentifier);
    if (it == locales_.end()) {
        return nullptr;
    }
    // The support is copied, so a later setLocale does not change this recognizer.
    return std::make_shared<ScriptedLocaleRecognizer>(*this, it->second);
}

AuthorizationStatus ScriptedSpeechFramework::authorizationStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

int ScriptedSpeechFramework::recognizersMade() const
{
    std::lock_guard lock(mutex_);
    return made_;
}

std::vector<std::shared_ptr<ScriptedSpeechFramework::Task>> ScriptedSpeechFramework::tasks() const
{
    std::lock_guard lock(mutex_);
    return tasks_;
}

std::shared_ptr<ScriptedSpeechFramework::Task> ScriptedSpeechFramework::lastTask() const
{
    std::lock_guard lock(mutex_);
    return tasks_.empty() ? nullptr : tasks_.back();
}

void ScriptedSpeechFramework::record(std::shared_ptr<Task> task)
{
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

} // namespace lumora::speech
