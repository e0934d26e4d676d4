#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Environment.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/home/HomeCoverDemo.hpp"

namespace lumora {

// The home card's cover: the headline, the dictate card drawn pressed by the demo, the waveform, the mock window
// the demo types into with its caption, then the panel of recent dictations and the week's bars. Its stage (the
// card, the waveform and the window) owns the demo and the selected surface, ticks the demo every 0.05 s while it
// may move and settles it when it must not.
struct HomeDemoCover {
    double spare = 0; // the workspace's spare height, 0…320

    ui::View body() const;
    friend bool operator==(HomeDemoCover const&, HomeDemoCover const&) = default;

    // The demo moves only while the cover shows, motion is not reduced, the window is not inactive and nothing
    // is being recorded.
    static bool animatesDemo(bool showsCover, bool reduceMotion, ui::ControlActiveState activeState, bool recording);
    // The demo's clock, moved on every tick without rendering, and the moment drawn, which takes the clock's value
    // only when the drawing changes: the ticks between two changes of the picture render nothing.
    struct Demo {
        ui::State<std::shared_ptr<HomeCoverDemo>> const& clock;
        ui::State<HomeCoverDemo> const& drawn;
        void set(HomeCoverDemo value) const;
        void advance() const;
    };
    // Picking the current surface changes nothing; another restarts the demo, or shows it settled when it must
    // not move.
    static void select(
        Demo const& demo, ui::State<HomeCoverSurface> const& surface, HomeCoverSurface picked, bool animates);
};

} // namespace lumora
