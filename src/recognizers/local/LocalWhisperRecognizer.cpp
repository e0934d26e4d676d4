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

std::optional<std::string> LocalWhisperRecognizer::pinnedLanguage() const
{
    std::lock_guard const lock(pinnedLanguageLock);
    return pinnedLanguage_;
}

void LocalWhisperRecognizer::setPinnedLanguage(std::optional<std::string> language)
{
    std::lock_guard const lock(pinnedLanguageLock);
    pinnedLanguage_ = std::move(language);
}

} // namespace lumora
