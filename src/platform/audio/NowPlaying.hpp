#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Signal.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::audio {

class AudioPlayer;

// What the application's player plays, for the local page, which has no loudspeaker of the desktop: the recording's
// name, its duration and position, and whether it still plays. Tells the page of each recording shown, each start and
// stop, and, while the sound plays, each new second of its position and its end by the clock. Main thread only.
class NowPlaying {
public:
    struct Item {
        std::string name;
        double durationSeconds = 0;
        double positionSeconds = 0;
        bool playing = false;
    };

    explicit NowPlaying(MainExecutor& executor);
    ~NowPlaying();
    NowPlaying(NowPlaying const&) = delete;
    NowPlaying& operator=(NowPlaying const&) = delete;

    // Shows `player` under `name` in place of what was shown, and follows it.
    void show(std::string name, std::shared_ptr<AudioPlayer> player);
    // What is shown now; nothing before the first show().
    std::optional<Item> item() const;

    // After every change of item().
    ui::Signal<>& changed() { return changed_; }
    // After each show(): the page brings its view forward.
    ui::Signal<>& shown() { return shown_; }

private:
    void followPlayer();
    void scheduleTick();
    void cancelTick();

    MainExecutor& executor_;
    std::string name_;
    std::shared_ptr<AudioPlayer> player_;
    ui::Connection playerChanged_;
    std::optional<TimerId> tick_;
    ui::Signal<> changed_;
    ui::Signal<> shown_;
};

} // namespace lumora::audio
