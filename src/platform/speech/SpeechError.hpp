/*
 * Carries a speech failure as a kind to branch on and the bare context, while what(), inherited
 * from std::runtime_error, gives both as one message.
 */
#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora::speech {

// Failures reported by the speech framework stand-ins.
class SpeechError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { modelUnavailable, decoderFailed, assetsUnavailable, cancelled };

    SpeechError(Kind kind, std::string context);

    Kind kind() const { return kind_; }
    std::string const& context() const { return context_; }

private:
    Kind kind_;
    std::string context_;
};

} // namespace lumora::speech
