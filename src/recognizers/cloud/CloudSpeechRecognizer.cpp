#include "recognizers/cloud/CloudSpeechRecognizer.hpp"

#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"

namespace lumora {

std::exception_ptr CloudSpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::conversionFailed));
}

void CloudSpeechRecognizer::start(
    std::string const&, std::vector<std::string> const&, TextHandler onText, EndHandler onEnd)
{
    if (!scripted_) {
        throw CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::unavailable);
    }
    closeSession();
    activeID_ = nextID_++;
    onText_ = std::move(onText);
    onEnd_ = std::move(onEnd);
}

void CloudSpeechRecognizer::stop()
{
    auto const onEnd = std::move(onEnd_);
    closeSession();
    if (onEnd) {
        onEnd(RecognitionOutcome::success());
    }
}

void CloudSpeechRecognizer::cancel() { closeSession(); }

void CloudSpeechRecognizer::endSession(SessionID id)
{
    if (activeID_ == id) {
        closeSession();
    }
}

void CloudSpeechRecognizer::openScriptedSession(std::chrono::nanoseconds at)
{
    if (activeID_) {
        gate_ = { true, at };
    }
}

void CloudSpeechRecognizer::closeSession()
{
    activeID_.reset();
    gate_ = {};
    onText_ = nullptr;
    onEnd_ = nullptr;
}

} // namespace lumora
