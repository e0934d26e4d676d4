/*
 * Builds a small panel naming the last sound played, or saying there was none, and subscribes to
 * the play signal to stay current.
 */
#include "platform/appkit/SystemSoundView.hpp"

#include "platform/text/Locale.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::appkit {

ui::View SystemSoundView::body() const
{
    // The handler keeps its own copy of the view, as it can run after this call has returned.
    auto const self = *this;
    auto const last = sounds->lastPlayed();
    auto content = last ? ui::text("♪ " + *last)
                              .id("system-sound-last")
                              .accessibilityLabel(text::sessionWording("Son joué", "Sound played"))
                        : ui::text(text::sessionWording("Aucun son joué.", "No sound played.")).id("system-sound-none");
    return ui::column(
        { ui::text(text::sessionWording("Sons", "Sounds")).font(ui::Font::forStyle(ui::TextStyle::headline)),
            std::move(content) },
        ui::HAlign::leading)
        .padding(12)
        .onReceive(sounds->playedSignal(), std::function<void(std::string const&)>([self](std::string const&) {
            // Stores the growing play count, so the value changes even when the same sound plays
            // twice.
            self.shownPlays.set(std::int64_t(self.sounds->played().size()));
        }));
}

} // namespace lumora::appkit
