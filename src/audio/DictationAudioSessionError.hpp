#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// Why the shared capture could not start.
class DictationAudioSessionError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        inputUnavailable, // no usable input format after two fresh engines
        conversionUnavailable, // a required converter cannot be built
        soundServerUnreachable, // the sound server does not answer, or is gone
    };

    DictationAudioSessionError(Kind kind, std::string context);

    Kind kind() const { return kind_; }
    std::string const& context() const { return context_; }
    // "error.audio.inputUnavailable", "error.audio.conversionUnavailable" or "error.audio.soundServerUnreachable",
    // for the localized catalog.
    std::string catalogKey() const;

private:
    Kind kind_;
    std::string context_;
};

} // namespace lumora
