#include "recognizers/local/LocalWhisperRecognizer.hpp"

#include "recognizers/local/LocalWhisperError.hpp"

namespace lumora {

std::exception_ptr LocalWhisperRecognizer::audioUnavailableError() const
{
    return std::make_exception_ptr(LocalWhisperError(LocalWhisperError::Kind::audioInputUnavailable));
}

void LocalWhisperRecognizer::start(std::string const&, std::vector<std::string> const&, TextHandler, EndHandler)
{
    throw LocalWhisperError(LocalWhisperError::Kind::notInstalled);
}

bool LocalWhisperRecognizer::refreshInstallation(std::string const&) { return false; }

} // namespace lumora
