#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Environment.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"
#include "ui/pages/home/HomeCoverDemo.hpp"

namespace lumora {

// The home card's cover: the headline, the dictate card drawn pressed by the demo, the waveform, the mock window
// the demo types into with its caption, then the panel of recent dictations and the week's bars. It owns the demo
// and the selected surface, ticks the demo every 0.05 s while it may move and settles it when it must not.
struct HomeDemoCover {
    double spare = 0; // the workspace's spare height, 0…320

    ui::State<HomeCoverDemo> demo = HomeCoverDemo::initial();
    ui::State<HomeCoverSurface> surface = HomeCoverSurface::mail;
    // The tabs' handler of the last render, so that kept tabs always act on the newest values.
    ui::State<std::shared_ptr<std::function<void(HomeCoverSurface)>>> selectHandler
        = std::make_shared<std::function<void(HomeCoverSurface)>>();

    ui::View body() const;

    // The demo moves only while the cover shows, motion is not reduced, the window is not inactive and nothing
    // is being recorded.
    static bool animatesDemo(bool showsCover, bool reduceMotion, ui::ControlActiveState activeState, bool recording);
    // Picking the current surface changes nothing; another restarts the demo, or shows it settled when it must
    // not move.
    static void select(ui::State<HomeCoverDemo> const& demo, ui::State<HomeCoverSurface> const& surface,
        HomeCoverSurface picked, bool animates);
};

} // namespace lumora
