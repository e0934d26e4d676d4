/*
 * Builds the message of a speech failure by putting a fixed prefix for its kind before the
 * context, so decoderFailed with "x" reads "speech decoder failed: x".
 */
#include "platform/speech/SpeechError.hpp"

namespace lumora::speech {
namespace {

std::string describeSpeechError(SpeechError::Kind kind, std::string const& context)
{
    switch (kind) {
    case SpeechError::Kind::modelUnavailable:
        return "speech model unavailable: " + context;
    case SpeechError::Kind::decoderFailed:
        return "speech decoder failed: " + context;
    case SpeechError::Kind::assetsUnavailable:
        return "speech assets unavailable: " + context;
    case SpeechError::Kind::cancelled:
        return "speech recognition cancelled: " + context;
    }
    return context;
}

} // namespace

// The base is initialised before the members, so the message is built from context before it is
// moved into context_.
SpeechError::SpeechError(Kind kind, std::string context)
    : std::runtime_error(describeSpeechError(kind, context))
    , kind_(kind)
    , context_(std::move(context))
{
}

} // namespace lumora::speech
