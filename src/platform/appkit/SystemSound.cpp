/*
 * Hands out one shared sound object per name and logs each successful play in the set that made
 * it. A play runs from play() to didPlay(), which stores the name and then signals listeners.
 */
#include "platform/appkit/SystemSound.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace lumora::appkit {
namespace {

constexpr std::array<std::string_view, 14> standardSoundNames { "Basso", "Blow", "Bottle", "Frog", "Funk", "Glass",
    "Hero", "Morse", "Ping", "Pop", "Purr", "Sosumi", "Submarine", "Tink" };

} // namespace

SystemSound::SystemSound(SystemSounds& owner, std::string name)
    : owner_(owner)
    , name_(std::move(name))
{
}

void SystemSound::stop() { playing_ = false; }

bool SystemSound::play()
{
    // Only stop() clears the flag, so a second play() without it is refused and not recorded.
    if (playing_) {
        return false;
    }
    playing_ = true;
    owner_.didPlay(name_);
    return true;
}

bool SystemSounds::isStandardSoundName(std::string const& name)
{
    // The match is exact and case-sensitive: "Basso" is found, "basso" is not.
    return std::ranges::find(standardSoundNames, std::string_view(name)) != standardSoundNames.end();
}

SystemSounds::SystemSounds(Loader loader)
    : loader_(std::move(loader))
{
}

SystemSounds& SystemSounds::shared()
{
    static SystemSounds sounds;
    return sounds;
}

std::shared_ptr<SystemSound> SystemSounds::named(std::string const& name)
{
    if (auto const cached = cache_.find(name); cached != cache_.end()) {
        return cached->second;
    }
    // An empty loader counts as a failed load; calling it would throw.
    if (!loader_ || !loader_(name)) {
        return nullptr;
    }
    auto sound = std::make_shared<SystemSound>(*this, name);
    cache_.emplace(name, sound);
    return sound;
}

std::optional<std::string> SystemSounds::lastPlayed() const
{
    if (played_.empty()) {
        return std::nullopt;
    }
    return played_.back();
}

void SystemSounds::didPlay(std::string const& name)
{
    // Stored before the signal, so a listener that asks lastPlayed() already gets this name.
    played_.push_back(name);
    playedSignal_.emit(name);
}

} // namespace lumora::appkit
