#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Signal.hpp"

namespace lumora::appkit {

class SystemSounds;

// One named system sound. Playing goes through the sound set that loaded it, which records every play so that the
// local page (and a test) can follow what was heard. Main thread only.
class SystemSound {
public:
    SystemSound(SystemSounds& owner, std::string name);

    std::string const& name() const { return name_; }
    bool isPlaying() const { return playing_; }

    // Ends the sound when it is playing; harmless otherwise.
    void stop();
    // Starts the sound from its beginning; false when it is already playing (stop it first to restart it).
    bool play();

private:
    SystemSounds& owner_;
    std::string name_;
    bool playing_ = false;
};

// The system's named sounds with a process-wide cache: a name is loaded once and its sound reused; a name that
// cannot be loaded leaves nothing in the cache, so a later request tries again. Main thread only.
class SystemSounds {
public:
    // Whether the system has a sound of that name.
    using Loader = std::function<bool(std::string const& name)>;

    // The set the desktop ships: "Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop",
    // "Purr", "Sosumi", "Submarine", "Tink".
    static bool isStandardSoundName(std::string const& name);

    explicit SystemSounds(Loader loader = isStandardSoundName);
    SystemSounds(SystemSounds const&) = delete;
    SystemSounds& operator=(SystemSounds const&) = delete;

    static SystemSounds& shared();

    // The cached sound, else a newly loaded one (then cached); none when the name cannot be loaded.
    std::shared_ptr<SystemSound> named(std::string const& name);
    bool isCached(std::string const& name) const { return cache_.contains(name); }

    // Every play so far, oldest first, by name.
    std::vector<std::string> const& played() const { return played_; }
    std::optional<std::string> lastPlayed() const;
    // Emitted with the name after each play.
    ui::Signal<std::string>& playedSignal() { return playedSignal_; }

private:
    friend class SystemSound;
    void didPlay(std::string const& name);

    Loader loader_;
    std::map<std::string, std::shared_ptr<SystemSound>> cache_;
    std::vector<std::string> played_;
    ui::Signal<std::string> playedSignal_;
};

} // namespace lumora::appkit
