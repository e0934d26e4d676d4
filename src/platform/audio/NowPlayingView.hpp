#pragma once

#include <cstdint>
#include <string>

#include "platform/audio/NowPlaying.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora::audio {

// What the application's player plays, on the local page: the recording's name, its position and duration, and
// whether it plays or has stopped. Follows every change of `nowPlaying`, which must outlive the view. Main thread only.
struct NowPlayingView {
    NowPlaying* nowPlaying = nullptr;
    ui::State<std::int64_t> shownChanges = 0; // re-renders the view after each change

    ui::View body() const;

    // "m:ss / m:ss", whole seconds played and of the duration.
    static std::string timeText(double positionSeconds, double durationSeconds);
};

} // namespace lumora::audio
