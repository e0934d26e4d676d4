/*
 * Builds a column from a single reading of nowPlaying->item(): a title, then name, time and state,
 * or one line saying that nothing is shown. Each changed() signal raises shownChanges, whose new
 * value has the view rendered again from a fresh item. The count itself is never displayed.
 */
#include "platform/audio/NowPlayingView.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "platform/ui/Views.hpp"

namespace lumora::audio {
namespace {

std::string minutesAndSeconds(double seconds)
{
    // Negative input counts as 0 and fractions are dropped, so 75.9 gives 1:15. Minutes do not
    // roll over into hours: 3725 gives 62:05.
    auto const whole = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

} // namespace

std::string NowPlayingView::timeText(double positionSeconds, double durationSeconds)
{
    return minutesAndSeconds(positionSeconds) + " / " + minutesAndSeconds(durationSeconds);
}

ui::View NowPlayingView::body() const
{
    // The handler below outlives this call inside the returned view, so it holds a copy instead of
    // this.
    auto const self = *this;
    std::vector<ui::View> parts {
        ui::localizedText("history.playback.title").font(ui::Font::forStyle(ui::TextStyle::headline))
    };
    if (auto const item = nowPlaying->item()) {
        parts.push_back(ui::text(item->name).id("now-playing-name"));
        parts.push_back(ui::text(timeText(item->positionSeconds, item->durationSeconds)).id("now-playing-time"));
        parts.push_back(ui::localizedText(item->playing ? "history.playback.playing" : "history.playback.stopped")
                            .id("now-playing-state"));
    } else {
        parts.push_back(ui::localizedText("history.playback.none").id("now-playing-none"));
    }
    return ui::column(std::move(parts), ui::HAlign::leading)
        .padding(12)
        .onReceive(nowPlaying->changed(),
            std::function<void()>([self] { self.shownChanges.set(self.shownChanges.get() + 1); }));
}

} // namespace lumora::audio
