#include "recognizers/local/ParakeetSpeechRecognizer.hpp"

#include "recognizers/local/ParakeetError.hpp"

namespace lumora {

std::exception_ptr ParakeetSpeechRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(ParakeetError(ParakeetError::Kind::notReady));
}

void ParakeetSpeechRecognizer::start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler)
{
    throw ParakeetError(ParakeetError::Kind::notReady);
}

} // namespace lumora
