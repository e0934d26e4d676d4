/*
 * Names the calling thread after the end of a queue label: "a.b.capture" gives "capture".
 */
#include "platform/audio/SystemAudioService.hpp"

#include <pthread.h>

namespace lumora::audio {

void nameCurrentThread(std::string const& queueLabel)
{
    auto const dot = queueLabel.rfind('.');
    // Linux refuses thread names longer than 15 bytes.
    auto const name = (dot == std::string::npos ? queueLabel : queueLabel.substr(dot + 1)).substr(0, 15);
    if (!name.empty()) {
        pthread_setname_np(pthread_self(), name.c_str());
    }
}

} // namespace lumora::audio
