/*
 * Builds the message of an audio failure from its kind and context, and keeps both for callers
 * that need them separately.
 */
#include "platform/audio/AudioError.hpp"

namespace lumora::audio {
namespace {

std::string describeAudioError(AudioError::Kind kind, std::string const& context)
{
    switch (kind) {
    case AudioError::Kind::fileUnreadable:
        return "cannot read audio file: " + context;
    case AudioError::Kind::fileUnwritable:
        return "cannot write audio file: " + context;
    case AudioError::Kind::engineStartFailed:
        return "audio engine failed to start: " + context;
    case AudioError::Kind::invalidFormat:
        return "invalid audio format: " + context;
    case AudioError::Kind::serverUnreachable:
        return "no sound server answers: " + context;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return context;
}

} // namespace

AudioError::AudioError(Kind kind, std::string context)
    : std::runtime_error(describeAudioError(kind, context))
    , kind_(kind)
    , context_(std::move(context))
{
}

} // namespace lumora::audio
