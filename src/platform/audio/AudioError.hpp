/*
 * Carries an audio failure as a kind to branch on and the bare context it concerned, while what()
 * gives the full message with the context at its end.
 */
#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora::audio {

// Failures of the audio stand-in: files, converters, engines.
class AudioError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { fileUnreadable, fileUnwritable, engineStartFailed, invalidFormat, serverUnreachable };

    AudioError(Kind kind, std::string context);

    Kind kind() const { return kind_; }
    std::string const& context() const { return context_; }

private:
    Kind kind_;
    std::string context_;
};

} // namespace lumora::audio
