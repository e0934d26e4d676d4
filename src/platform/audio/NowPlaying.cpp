/*
 * Holds one player with its name and turns that player's state changes into changed_ signals. Both
 * show() and a state change lead to followPlayer(), which drops the pending tick, sets a new one
 * and signals. While the sound plays, the tick sets its own successor, so the position is
 * announced without any event from the player.
 */
#include "platform/audio/NowPlaying.hpp"

#include <cmath>

#include "platform/audio/AudioPlayer.hpp"

namespace lumora::audio {

NowPlaying::NowPlaying(MainExecutor& executor)
    : executor_(executor)
{
}

// A pending tick captures this and must not fire after destruction.
NowPlaying::~NowPlaying() { cancelTick(); }

void NowPlaying::show(std::string name, std::shared_ptr<AudioPlayer> player)
{
    executor_.assertCurrent();
    name_ = std::move(name);
    player_ = std::move(player);
    playerChanged_ = player_ ? player_->stateChanged().connect([this] { followPlayer(); }) : ui::Connection {};
    followPlayer();
    shown_.emit();
}

std::optional<NowPlaying::Item> NowPlaying::item() const
{
    if (!player_) {
        return std::nullopt;
    }
    return Item { name_, player_->durationSeconds(), player_->currentTimeSeconds(), player_->isPlaying() };
}

void NowPlaying::followPlayer()
{
    cancelTick();
    scheduleTick();
    changed_.emit();
}

// The next moment the page's text changes: the position's next whole second, or the end.
void NowPlaying::scheduleTick()
{
    if (!player_ || !player_->isPlaying()) {
        return;
    }
    auto const position = player_->currentTimeSeconds();
    // Position 3.4 of 10 s gives 4, a delay of 0.6 s; 9.7 of 9.9 s gives the end, 0.2 s away.
    // Rounding the delay up keeps the tick from coming before that moment.
    auto const next = std::min(std::floor(position) + 1, player_->durationSeconds());
    auto const delay = std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil((next - position) * 1e9)));
    tick_ = executor_.postAfter(delay, [this] {
        tick_.reset();
        // Set before the signal, so that an observer calling show() finds the new tick in tick_
        // and cancels it.
        scheduleTick();
        changed_.emit();
    });
}

void NowPlaying::cancelTick()
{
    if (tick_) {
        executor_.cancel(*tick_);
        tick_.reset();
    }
}

} // namespace lumora::audio
