#include "recognizers/cloud/CloudSpeechRecognizer.hpp"

#include "recognizers/cloud/CloudSpeechRecognitionError.hpp"

namespace lumora {

std::exception_ptr CloudSpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::conversionFailed));
}

void CloudSpeechRecognizer::start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler)
{
    throw CloudSpeechRecognitionError(CloudSpeechRecognitionError::Kind::unavailable);
}

} // namespace lumora
