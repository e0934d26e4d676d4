#include "meetings/LocalMeetingTranscriber.hpp"

namespace lumora {

bool LocalMeetingTranscriber::prefersParakeet(
    bool routedToParakeet, bool localParakeetAvailable, LocalWhisperModelVariant whisperVariant)
{
    if (routedToParakeet) {
        return true;
    }
    return localParakeetAvailable && whisperVariant != LocalWhisperModelVariant::accurate;
}

} // namespace lumora
